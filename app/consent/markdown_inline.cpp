/*
 * Turns the text of one block into styled runs, and styled runs into HTML. The reader walks the
 * text once from left to right and builds a list of pieces: literal text, code spans, opening
 * brackets and runs of "*" or "_". When a "]" completes a link, emphasis inside it is matched at
 * once; the rest is matched after the walk. Matching only raises counters on the pieces between
 * two delimiters and shortens the delimiters themselves. Afterwards the pieces are reduced to
 * flags, emptied ones are dropped and equal neighbours merged.
 */
#include "app/consent/markdown_inline.hpp"

#include <algorithm>

#include <QChar>

namespace brackenfold::app::consent {

namespace {

// One piece of the block while emphasis is still being matched: literal text
// (code spans and link text included) or a run of "*" or "_" that may yet
// open or close emphasis.
struct Piece {
    QString text;
    bool code = false;
    // An empty string is still a link, as in "[a]()"; only an absent value means there is none.
    std::optional<QString> link;
    // The number of matched pairs around the piece. Nested pairs of one kind add up here but show
    // as a single style, since runs() only tests for more than zero.
    int emphasis = 0;
    int strong = 0;

    QChar delimiter;
    // Delimiter characters not yet used by a pair. For a run it equals the length of `text`, so
    // both must shrink together; at zero the piece is no longer a delimiter.
    qsizetype remaining = 0;
    // The length before any pairing. The multiple-of-three test in matchEmphasis() needs it,
    // because `remaining` changes as pairs are made.
    qsizetype original = 0;
    bool canOpen = false;
    bool canClose = false;

    bool isDelimiter() const { return remaining > 0; }
};

// The characters a backslash makes literal.
bool isAsciiPunctuation(QChar c) {
    return QStringView(u"!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~").contains(c);
}

// Symbols have to be included because Unicode files characters such as "$", "+" and "<" under
// symbols, not punctuation.
bool isPunctuation(QChar c) { return c.isPunct() || c.isSymbol(); }

// Characters outside the text count as whitespace, as at a line's ends.
bool isSpaceAt(const QString& text, qsizetype index) {
    return index < 0 || index >= text.size() || text[index].isSpace();
}
bool isPunctuationAt(const QString& text, qsizetype index) {
    return index >= 0 && index < text.size() && isPunctuation(text[index]);
}

// Decides from the characters on either side whether a run may open or close emphasis. Between two
// letters a run is flanking on both sides: "*" may then do both, so "in*word*s" has emphasis,
// while "_" may do neither, so "snake_case_name" stays whole. With whitespace on both sides, as in
// "a * b", neither is allowed.
Piece delimiterRun(const QString& text, qsizetype start, qsizetype end) {
    const bool spaceBefore = isSpaceAt(text, start - 1);
    const bool spaceAfter = isSpaceAt(text, end);
    const bool punctuationBefore = isPunctuationAt(text, start - 1);
    const bool punctuationAfter = isPunctuationAt(text, end);
    // Next to punctuation a run needs whitespace or punctuation on its other side too. In a*"b"*
    // the first star stands between a letter and a quote mark, so it cannot open.
    const bool leftFlanking = !spaceAfter && (!punctuationAfter || spaceBefore || punctuationBefore);
    const bool rightFlanking = !spaceBefore && (!punctuationBefore || spaceAfter || punctuationAfter);

    Piece piece;
    piece.delimiter = text[start];
    piece.remaining = piece.original = end - start;
    piece.text = text.sliced(start, end - start);
    if (piece.delimiter == u'*') {
        piece.canOpen = leftFlanking;
        piece.canClose = rightFlanking;
    } else {
        piece.canOpen = leftFlanking && (!rightFlanking || punctuationBefore);
        piece.canClose = rightFlanking && (!leftFlanking || punctuationAfter);
    }
    return piece;
}

// The end of the code span opened by `run` backticks at `start`, or -1.
qsizetype codeSpanEnd(const QString& text, qsizetype start, qsizetype run) {
    for (qsizetype i = start + run; i < text.size();) {
        if (text[i] != u'`') {
            ++i;
            continue;
        }
        qsizetype closing = i;
        while (closing < text.size() && text[closing] == u'`') ++closing;
        // The closing run must have exactly the opening length. In "`` a ` b ``" the single
        // backtick is stepped over as a whole and stays in the code.
        if (closing - i == run) return i;
        i = closing;
    }
    return -1;
}

QString codeSpanText(QString content) {
    // Done before the padding test, so a line feed at either end counts as a padding space.
    content.replace(u'\n', u' ');
    const bool padded = content.size() >= 2 && content.front() == u' ' && content.back() == u' ';
    const bool allSpaces = std::all_of(content.begin(), content.end(), [](QChar c) { return c == u' '; });
    // Removes one space from each end, which lets code start or end with a backtick: "`` `a` ``"
    // gives "`a`". Content made of nothing but spaces is kept as it is.
    if (padded && !allSpaces) content = content.sliced(1, content.size() - 2);
    return content;
}

struct LinkTarget {
    QString destination;
    qsizetype end;  // just past ")"
};

// "(destination)" or "(destination "title")" at `open`; the title is not kept.
std::optional<LinkTarget> linkTarget(const QString& text, qsizetype open) {
    // The parenthesis must follow the "]" directly. `open` may equal the text's size when the "]"
    // was the last character.
    if (open >= text.size() || text[open] != u'(') return std::nullopt;
    qsizetype i = open + 1;
    while (i < text.size() && text[i].isSpace()) ++i;
    QString destination;
    if (i < text.size() && text[i] == u'<') {
        // The angle form may contain spaces, so "<b c>" gives "b c", but a line feed or another
        // "<" inside it means there is no link.
        const qsizetype close = text.indexOf(u'>', i + 1);
        if (close < 0) return std::nullopt;
        destination = text.sliced(i + 1, close - i - 1);
        if (destination.contains(u'<') || destination.contains(u'\n')) return std::nullopt;
        i = close + 1;
    } else {
        int depth = 0;
        for (; i < text.size() && !text[i].isSpace(); ++i) {
            // An escaped parenthesis is added here and skips the depth count below, so it can
            // neither nest nor end the destination.
            if (text[i] == u'\\' && i + 1 < text.size() && isAsciiPunctuation(text[i + 1])) {
                destination += text[++i];
                continue;
            }
            if (text[i] == u'(') ++depth;
            // Balanced parentheses belong to the destination. In "(a(b)c)" the inner ")" finds
            // depth 1, lowers it to 0 and is kept; the last one finds 0 and ends the loop, giving
            // "a(b)c".
            if (text[i] == u')' && depth-- == 0) break;
            destination += text[i];
        }
    }
    while (i < text.size() && text[i].isSpace()) ++i;
    if (i < text.size() && (text[i] == u'"' || text[i] == u'\'')) {
        const qsizetype close = text.indexOf(text[i], i + 1);
        if (close < 0) return std::nullopt;
        i = close + 1;
        while (i < text.size() && text[i].isSpace()) ++i;
    }
    if (i >= text.size() || text[i] != u')') return std::nullopt;
    return LinkTarget{destination, i + 1};
}

// Holds the state of a single walk. It is good for one read() only, because the pieces are moved
// out at the end.
class InlineReader {
public:
    explicit InlineReader(const QString& text) : text_(text) {}

    // Escapes are tested first, so an escaped star never becomes a delimiter, and a code span is
    // consumed whole, so markup inside it is never seen. A run of equal delimiters becomes one
    // piece, because its flanking depends on the characters around the whole run.
    QList<Piece> read() {
        qsizetype i = 0;
        while (i < text_.size()) {
            const QChar c = text_[i];
            if (c == u'\\' && i + 1 < text_.size() && isAsciiPunctuation(text_[i + 1])) {
                appendText(text_[i + 1]);
                i += 2;
            } else if (c == u'`') {
                i = readCodeSpan(i);
            } else if (c == u'*' || c == u'_') {
                qsizetype end = i;
                while (end < text_.size() && text_[end] == c) ++end;
                pieces_.append(delimiterRun(text_, i, end));
                i = end;
            } else if (c == u'[') {
                // Taken before the append, so it is the index of the bracket's own piece. Indices
                // stay valid because pieces are removed only in readLinkEnd(), which also empties
                // this list.
                openBrackets_.append(pieces_.size());
                pieces_.append(Piece{.text = QStringLiteral("[")});
                ++i;
            } else if (c == u']') {
                i = readLinkEnd(i);
            } else {
                appendText(c);
                ++i;
            }
        }
        matchEmphasis(0, pieces_.size());
        return std::move(pieces_);
    }

private:
    // Adds to the last piece only if that is ordinary text. An open bracket must stay alone in its
    // piece, since readLinkEnd() removes that piece entirely; once it has lost its claim to a
    // link, text may join it.
    void appendText(QChar c) {
        if (pieces_.isEmpty() || pieces_.back().isDelimiter() || pieces_.back().code || pieces_.back().link ||
            isOpenBracket(pieces_.size() - 1))
            pieces_.append(Piece{});
        pieces_.back().text += c;
    }

    bool isOpenBracket(qsizetype index) const { return openBrackets_.contains(index); }

    qsizetype readCodeSpan(qsizetype start) {
        qsizetype run = start;
        while (run < text_.size() && text_[run] == u'`') ++run;
        const qsizetype length = run - start;
        const qsizetype end = codeSpanEnd(text_, start, length);
        // Without a matching end the whole run becomes text, and reading goes on after it, not at
        // its second backtick.
        if (end < 0) {
            for (qsizetype k = start; k < run; ++k) appendText(u'`');
            return run;
        }
        pieces_.append(Piece{.text = codeSpanText(text_.sliced(run, end - run)), .code = true});
        return end + length;
    }

    qsizetype readLinkEnd(qsizetype close) {
        if (openBrackets_.isEmpty()) {
            appendText(u']');
            return close + 1;
        }
        const auto target = linkTarget(text_, close + 1);
        if (!target) {
            // The nearest opener found no link: it is text from now on, so a
            // later bracket cannot reach back past this one and link over it.
            openBrackets_.removeLast();
            appendText(u']');
            return close + 1;
        }
        const qsizetype opener = openBrackets_.takeLast();
        // Links do not nest: brackets opened inside this one stay text.
        openBrackets_.clear();
        // Removing the bracket moves the pieces behind it down by one, so `opener` now points at
        // the first piece of the link text. For "[](x)" nothing follows it, and the link leaves no
        // trace.
        pieces_.remove(opener);
        matchEmphasis(opener, pieces_.size());
        for (qsizetype k = opener; k < pieces_.size(); ++k)
            if (!pieces_[k].link) pieces_[k].link = target->destination;
        return target->end;
    }

    // Pairs "*" and "_" runs between `from` and `to`, innermost first; what
    // stays unpaired is shown as written.
    void matchEmphasis(qsizetype from, qsizetype to) {
        for (qsizetype closer = from; closer < to; ++closer) {
            Piece& close = pieces_[closer];
            if (!close.isDelimiter() || !close.canClose) continue;
            for (qsizetype opener = closer - 1; opener >= from && close.isDelimiter(); --opener) {
                Piece& open = pieces_[opener];
                if (!open.isDelimiter() || !open.canOpen || open.delimiter != close.delimiter) continue;
                // If either run could both open and close, lengths that sum to a multiple of three
                // do not pair unless both are multiples themselves. In "*a**b*" the lengths 1 and
                // 2 are therefore refused twice, and the outer stars pair around "a**b".
                const bool eitherBoth = open.canClose || close.canOpen;
                if (eitherBoth && (open.original + close.original) % 3 == 0 &&
                    (open.original % 3 != 0 || close.original % 3 != 0))
                    continue;
                // Two characters make strong, one makes emphasis. In "**bold *and em***" the
                // closing run of 3 first spends 1 on the single star, then its last 2 on the
                // opening pair, so "and em" gets both styles.
                const qsizetype used = (open.remaining >= 2 && close.remaining >= 2) ? 2 : 1;
                for (qsizetype k = opener + 1; k < closer; ++k) {
                    // Runs between that found no partner are text from now on.
                    if (pieces_[k].isDelimiter()) pieces_[k].canOpen = pieces_[k].canClose = false;
                    (used == 2 ? pieces_[k].strong : pieces_[k].emphasis) += 1;
                }
                open.remaining -= used;
                close.remaining -= used;
                // Cut in step with `remaining`, so what is left over shows as written:
                // "**unbalanced*" keeps one literal star before the emphasis.
                open.text.chop(used);
                close.text.chop(used);
                opener = closer;  // look again from the nearest opener
            }
        }
        // Keeps a later call over a wider range from pairing these runs. In "*[a*](b)" the star
        // inside the link is closed off here, so the one outside finds no partner.
        for (qsizetype k = from; k < to; ++k) pieces_[k].canOpen = pieces_[k].canClose = false;
    }

    // A reference, so the text must outlive the reader.
    const QString& text_;
    QList<Piece> pieces_;
    QList<qsizetype> openBrackets_;
};

// Escaping comes first; the other way round, the inserted break tags would be escaped as well.
// Double quotes are escaped too, which the href attribute in richText() relies on.
QString escaped(const QString& text) {
    QString html = text.toHtmlEscaped();
    html.replace(u'\n', QStringLiteral("<br/>"));
    return html;
}

}  // namespace

QList<InlineRun> MarkdownInline::runs(const QString& text) {
    QList<InlineRun> runs;
    for (const Piece& piece : InlineReader(text).read()) {
        // Fully used delimiter runs end up empty. Skipping them lets the text on both sides merge
        // if the styles agree.
        if (piece.text.isEmpty()) continue;
        InlineRun run{piece.text, piece.emphasis > 0, piece.strong > 0, piece.code, piece.link};
        if (!runs.isEmpty()) {
            InlineRun& last = runs.back();
            // Adjacent links with the same destination and style also merge into one run.
            if (last.emphasis == run.emphasis && last.strong == run.strong && last.code == run.code &&
                last.link == run.link) {
                last.text += run.text;
                continue;
            }
        }
        runs.append(std::move(run));
    }
    return runs;
}

QString MarkdownInline::richText(const QList<InlineRun>& runs) {
    QString html = QStringLiteral("<span style=\"white-space: pre-wrap\">");
    for (const InlineRun& run : runs) {
        QString piece = escaped(run.text);
        // The tags nest in a fixed order, code innermost and the link outermost, and are closed
        // within the run, so overlapping styles cannot produce crossed tags. A link with two
        // styles becomes two neighbouring anchors.
        if (run.code) piece = QStringLiteral("<code>") + piece + QStringLiteral("</code>");
        if (run.emphasis) piece = QStringLiteral("<i>") + piece + QStringLiteral("</i>");
        if (run.strong) piece = QStringLiteral("<b>") + piece + QStringLiteral("</b>");
        if (run.link) piece = QStringLiteral("<a href=\"") + escaped(*run.link) + QStringLiteral("\">") + piece + QStringLiteral("</a>");
        html += piece;
    }
    return html + QStringLiteral("</span>");
}

}  // namespace brackenfold::app::consent
