#pragma once

// The small line-based Markdown dialect the legal documents are written in:
// one pass over the lines, no lookahead, nothing nested, nothing that can
// fail. Inline markup is read later, block by block.

#include <optional>

#include <QList>
#include <QString>

#include "app/consent/grapheme_line.hpp"
#include "app/consent/markdown_block.hpp"

namespace brackenfold::app::consent {

class MarkdownDoc {
public:
    MarkdownDoc() = delete;

    // The blocks of `text` in document order.
    static QList<MarkdownBlock> parse(const QString& text);

private:
    static std::optional<MarkdownBlock> listItem(QStringView line, const GraphemeLine& trimmed);
};

}  // namespace brackenfold::app::consent
