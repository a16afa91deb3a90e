#pragma once

// The blocks of one legal document as the reader's list sees them. Inline
// markup reaches QML only as rich text that our own renderer escaped; code
// and markers stay plain text.

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "app/consent/markdown_block.hpp"

namespace brackenfold::app::consent {

class MarkdownBlockModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString markdown READ markdown WRITE setMarkdown NOTIFY markdownChanged)
    // The body text size every other size derives from.
    Q_PROPERTY(qreal base READ base WRITE setBase NOTIFY baseChanged)
    Q_PROPERTY(qreal markerColumnWidth READ markerColumnWidth NOTIFY baseChanged)

public:
    enum Role { kindRole = Qt::UserRole + 1, levelRole, markerRole, indentRole, richTextRole, plainTextRole, textSizeRole };

    explicit MarkdownBlockModel(QObject* parent = nullptr);

    QString markdown() const { return markdown_; }
    void setMarkdown(const QString& markdown);
    qreal base() const { return base_; }
    void setBase(qreal base);
    // Narrower markers sit at the trailing edge of this column, so the texts
    // of a list line up.
    qreal markerColumnWidth() const { return base_ * 1.1; }

    // The font size of a block's text (and of a list item's marker).
    static qreal textSize(const MarkdownBlock& block, qreal base);
    static QString kindName(MarkdownBlock::Kind kind);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void markdownChanged();
    void baseChanged();

private:
    QString markdown_;
    qreal base_ = 13;
    QList<MarkdownBlock> blocks_;
};

}  // namespace brackenfold::app::consent
