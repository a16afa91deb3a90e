#pragma once

// One block of a legal document as the reader draws it. Blocks never nest: a
// list item holds no paragraphs and a quote holds no lists.

#include <QString>

namespace brackenfold::app::consent {

struct MarkdownBlock {
    enum class Kind { heading, paragraph, listItem, quote, code, rule };

    Kind kind = Kind::paragraph;
    // Heading level 1 to 6; zero for every other kind.
    int level = 0;
    // The block's text; empty for a rule.
    QString text;
    // "•" for every bullet, else the item's number and a full stop; empty
    // for every kind but listItem.
    QString marker;
    // List items only: 0, 1 or 2.
    int indent = 0;

    static MarkdownBlock heading(int level, QString text) { return {Kind::heading, level, std::move(text), {}, 0}; }
    static MarkdownBlock paragraph(QString text) { return {Kind::paragraph, 0, std::move(text), {}, 0}; }
    static MarkdownBlock listItem(QString marker, QString text, int indent) {
        return {Kind::listItem, 0, std::move(text), std::move(marker), indent};
    }
    static MarkdownBlock quote(QString text) { return {Kind::quote, 0, std::move(text), {}, 0}; }
    static MarkdownBlock code(QString text) { return {Kind::code, 0, std::move(text), {}, 0}; }
    static MarkdownBlock rule() { return {Kind::rule, 0, {}, {}, 0}; }

    friend bool operator==(const MarkdownBlock&, const MarkdownBlock&) = default;
};

}  // namespace brackenfold::app::consent
