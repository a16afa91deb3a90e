/*
 * Turns Markdown text into a flat list of blocks in a single pass over its lines. parse tests each
 * line against the block forms in a fixed order, with open code fences first and plain paragraph
 * text last. Paragraph and quote lines gather in a BlockCollector until a different kind of line
 * flushes them; other blocks are added at once. A pending paragraph or quote therefore has to be
 * flushed before such a block is added, or the blocks would come out in the wrong order.
 */
#include "app/consent/markdown_doc.hpp"

namespace brackenfold::app::consent {

namespace {

constexpr int maximumIndent = 2;

// parse flushes one buffer before adding to the other, so at most one of them holds lines at a
// time.
class BlockCollector {
public:
    void flushParagraph() { flush(paragraphLines_, MarkdownBlock::paragraph); }
    void flushQuote() { flush(quoteLines_, MarkdownBlock::quote); }
    void add(MarkdownBlock block) { blocks_.append(std::move(block)); }
    void addParagraphLine(QString line) { paragraphLines_.append(std::move(line)); }
    void addQuoteLine(QString line) { quoteLines_.append(std::move(line)); }

    QList<MarkdownBlock> finish() {
        flushParagraph();
        flushQuote();
        // Moves the list out, so the collector is spent after this call.
        return std::move(blocks_);
    }

private:
    void flush(QStringList& lines, MarkdownBlock (*make)(QString)) {
        if (lines.isEmpty()) return;
        // Source line breaks inside a paragraph or quote become single spaces: "> a" followed by
        // "> b" gives one quote "a b".
        blocks_.append(make(lines.join(u' ')));
        lines.clear();
    }

    QList<MarkdownBlock> blocks_;
    QStringList paragraphLines_;
    QStringList quoteLines_;
};

bool isRule(const QString& trimmed) { return trimmed == u"---" || trimmed == u"***" || trimmed == u"___"; }

// The heading's level and text, or none when the line is no heading.
std::optional<MarkdownBlock> heading(const GraphemeLine& line) {
    qsizetype run = 0;
    while (line.is(run, u"#")) ++run;
    // Seven marks, or marks without a space after them, make no heading. A lone "#" also fails,
    // because trimming has already removed any space behind it.
    if (run < 1 || run > 6 || !line.is(run, u" ")) return std::nullopt;
    return MarkdownBlock::heading(static_cast<int>(run), line.trimmed(run));
}

int indentOf(QStringView line) {
    int width = 0;
    for (const QChar character : line) {
        if (character == u' ')
            width += 1;
        else if (character == u'\t')
            width += 4;
        else
            break;
    }
    // Two columns make one step, and a tab counts as four: three spaces give 1, a tab gives 2, and
    // eight spaces are capped at 2.
    return std::min(width / 2, maximumIndent);
}

}  // namespace

// Needs both forms of the line: the raw one for its leading spaces, the trimmed one for the
// marker.
std::optional<MarkdownBlock> MarkdownDoc::listItem(QStringView line, const GraphemeLine& trimmed) {
    const int indent = indentOf(line);
    for (const QStringView bullet : {u"- ", u"* ", u"+ "})
        if (trimmed.startsWith(bullet)) return MarkdownBlock::listItem(QStringLiteral("•"), trimmed.trimmed(2), indent);

    qsizetype run = 0;
    while (run < trimmed.size() && trimmed.isNumeric(run)) ++run;
    if (run == 0) return std::nullopt;
    // Looking one past the number is fine at the end of the line, since is gives false there.
    const bool terminated = (trimmed.is(run, u".") || trimmed.is(run, u")")) && trimmed.is(run + 1, u" ");
    if (!terminated) return std::nullopt;
    // Both "2." and "2)" become the marker "2.", and the text starts after the two characters that
    // follow the number.
    return MarkdownBlock::listItem(trimmed.text(0, run) + u'.', trimmed.trimmed(run + 2), indent);
}

QList<MarkdownBlock> MarkdownDoc::parse(const QString& text) {
    BlockCollector blocks;
    bool inCode = false;
    QStringList codeLines;

    for (const QStringView rawLine : QStringView(text).split(u'\n')) {
        QString line = rawLine.toString();
        line.remove(u'\r');
        const GraphemeLine characters(line);
        // Kept in a named variable because trimmedCharacters holds views into it.
        const QString trimmed = characters.trimmed();
        const GraphemeLine trimmedCharacters(trimmed);

        // Tested before everything else so that a fence can close a code block. Whatever follows
        // the backticks on the line is dropped.
        if (trimmedCharacters.startsWith(u"```")) {
            if (inCode) {
                blocks.add(MarkdownBlock::code(codeLines.join(u'\n')));
                codeLines.clear();
                inCode = false;
            } else {
                blocks.flushParagraph();
                blocks.flushQuote();
                inCode = true;
            }
            continue;
        }
        if (inCode) {
            // Stores the untrimmed line, which keeps indentation and blank lines within code.
            codeLines.append(line);
            continue;
        }
        if (trimmed.isEmpty()) {
            blocks.flushParagraph();
            blocks.flushQuote();
            continue;
        }
        if (isRule(trimmed)) {
            blocks.flushParagraph();
            blocks.flushQuote();
            blocks.add(MarkdownBlock::rule());
            continue;
        }
        if (auto block = heading(trimmedCharacters)) {
            blocks.flushParagraph();
            blocks.flushQuote();
            blocks.add(std::move(*block));
            continue;
        }
        if (trimmedCharacters.is(0, u">")) {
            blocks.flushParagraph();
            // The quote is not flushed here, so that neighbouring quote lines join.
            blocks.addQuoteLine(trimmedCharacters.trimmed(1));
            continue;
        }
        if (auto block = listItem(line, trimmedCharacters)) {
            blocks.flushParagraph();
            blocks.flushQuote();
            blocks.add(std::move(*block));
            continue;
        }
        blocks.flushQuote();
        blocks.addParagraphLine(trimmed);
    }

    // A fence left open at the end still yields its lines, but none at all yields no block, unlike
    // a closed empty fence.
    if (inCode && !codeLines.isEmpty()) blocks.add(MarkdownBlock::code(codeLines.join(u'\n')));
    return blocks.finish();
}

}  // namespace brackenfold::app::consent
