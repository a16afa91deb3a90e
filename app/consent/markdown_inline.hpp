#pragma once

// The inline markup of one block: emphasis, strong emphasis, code spans,
// links and backslash escapes. Nothing else is read: angle brackets and
// ampersands are text, and no link is resolved, fetched or opened here.

#include <optional>

#include <QList>
#include <QString>

namespace brackenfold::app::consent {

struct InlineRun {
    QString text;
    bool emphasis = false;
    bool strong = false;
    bool code = false;
    // The destination as written; never resolved against anything.
    std::optional<QString> link;

    friend bool operator==(const InlineRun&, const InlineRun&) = default;
};

class MarkdownInline {
public:
    MarkdownInline() = delete;

    // The styled runs of `text` in order; neighbouring runs of one style are
    // merged. Whitespace stays as written.
    static QList<InlineRun> runs(const QString& text);

    // The runs as rich text for a text item: every text and destination
    // escaped, runs of spaces kept.
    static QString richText(const QList<InlineRun>& runs);
};

}  // namespace brackenfold::app::consent
