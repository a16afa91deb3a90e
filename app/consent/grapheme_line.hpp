#pragma once

// A line of text as the user sees its characters: a marker followed by a
// combining mark is a different character, not that marker.

#include <QString>
#include <QStringView>
#include <QList>

namespace brackenfold::app::consent {

class GraphemeLine {
public:
    explicit GraphemeLine(QStringView text);

    qsizetype size() const { return clusters_.size(); }
    bool isEmpty() const { return clusters_.isEmpty(); }
    QStringView at(qsizetype index) const { return clusters_.at(index); }
    bool is(qsizetype index, QStringView character) const;
    bool startsWith(QStringView characters) const;

    // Tab or a space separator, standing alone.
    bool isWhitespace(qsizetype index) const;
    // One character with the Unicode numeric property, standing alone.
    bool isNumeric(qsizetype index) const;

    // The characters from `from` to `to` (exclusive) as text.
    QString text(qsizetype from, qsizetype to) const;
    QString text(qsizetype from = 0) const { return text(from, size()); }
    // The same with whitespace removed from both ends.
    QString trimmed(qsizetype from = 0) const;

private:
    QList<QStringView> clusters_;
};

// `text` with tab and space separators removed from both ends.
QString trimWhitespace(QStringView text);

}  // namespace brackenfold::app::consent
