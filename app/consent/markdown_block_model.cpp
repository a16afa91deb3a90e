/*
 * Presents a parsed Markdown document to a view as a flat list, one row per block. setMarkdown
 * parses the text once and stores the blocks; data then derives names, sizes and rich text from
 * them on each request. setBase changes only the sizes, so it leaves the blocks alone and no
 * parsing is repeated.
 */
#include "app/consent/markdown_block_model.hpp"

#include "app/consent/markdown_doc.hpp"
#include "app/consent/markdown_inline.hpp"

namespace brackenfold::app::consent {

MarkdownBlockModel::MarkdownBlockModel(QObject* parent) : QAbstractListModel(parent) {}

void MarkdownBlockModel::setMarkdown(const QString& markdown) {
    // An unchanged text returns early, which spares the view a reset.
    if (markdown == markdown_) return;
    // The text and the blocks change together between begin and end, so that views drop their old
    // rows. markdownChanged follows when both already agree.
    beginResetModel();
    markdown_ = markdown;
    blocks_ = MarkdownDoc::parse(markdown_);
    endResetModel();
    emit markdownChanged();
}

void MarkdownBlockModel::setBase(qreal base) {
    if (base == base_) return;
    base_ = base;
    emit baseChanged();
    // The last row is size minus one, so an empty model must skip this signal. Only the size role
    // is named because no other role depends on the base.
    if (!blocks_.isEmpty()) emit dataChanged(index(0), index(static_cast<int>(blocks_.size()) - 1), {textSizeRole});
}

qreal MarkdownBlockModel::textSize(const MarkdownBlock& block, qreal base) {
    switch (block.kind) {
    case MarkdownBlock::Kind::heading:
        // With a base of 13, levels 1 to 3 give 20, 17 and 15, and deeper levels all give 14.
        return base + (block.level == 1 ? 7 : block.level == 2 ? 4 : block.level == 3 ? 2 : 1);
    case MarkdownBlock::Kind::code:
        return base - 1;
    case MarkdownBlock::Kind::paragraph:
    case MarkdownBlock::Kind::listItem:
    case MarkdownBlock::Kind::quote:
    case MarkdownBlock::Kind::rule:
        break;
    }
    return base;
}

QString MarkdownBlockModel::kindName(MarkdownBlock::Kind kind) {
    switch (kind) {
    case MarkdownBlock::Kind::heading: return QStringLiteral("heading");
    case MarkdownBlock::Kind::paragraph: return QStringLiteral("paragraph");
    case MarkdownBlock::Kind::listItem: return QStringLiteral("listItem");
    case MarkdownBlock::Kind::quote: return QStringLiteral("quote");
    case MarkdownBlock::Kind::code: return QStringLiteral("code");
    case MarkdownBlock::Kind::rule: return QStringLiteral("rule");
    }
    return {};
}

int MarkdownBlockModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a row of this list, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(blocks_.size());
}

QVariant MarkdownBlockModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= blocks_.size()) return {};
    const MarkdownBlock& block = blocks_.at(index.row());
    // Code must show its markup characters literally and a rule has no text, so both get an empty
    // rich text; code is read through the plain text role.
    const bool styled = block.kind != MarkdownBlock::Kind::code && block.kind != MarkdownBlock::Kind::rule;
    switch (role) {
    case kindRole: return kindName(block.kind);
    case levelRole: return block.level;
    case markerRole: return block.marker;
    case indentRole: return block.indent;
    case richTextRole: return styled ? MarkdownInline::richText(MarkdownInline::runs(block.text)) : QString();
    case plainTextRole: return block.text;
    case textSizeRole: return textSize(block, base_);
    default: return {};
    }
}

QHash<int, QByteArray> MarkdownBlockModel::roleNames() const {
    return {{kindRole, "kind"},         {levelRole, "level"},         {markerRole, "marker"},
            {indentRole, "indent"},     {richTextRole, "richText"},   {plainTextRole, "plainText"},
            {textSizeRole, "textSize"}};
}

}  // namespace brackenfold::app::consent
