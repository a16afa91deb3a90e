#pragma once

// Checks on a rendered screen that fail when the layout is wrong: a text
// that must stay whole is cut, an item reaches past the window (or past the
// area that clips it), siblings in a row or column overlap, or a pixel that
// carries meaning has the wrong colour.

#include <QColor>
#include <QImage>
#include <QSet>
#include <QString>
#include <QStringList>

class QQuickItem;

namespace brackenfold::app::screens {

// Texts under an item whose objectName is in `mayBeCut` may end in an
// ellipsis; every other visible text must be whole.
QStringList cutTexts(QQuickItem* root, const QSet<QString>& mayBeCut);
// Visible items that reach outside the window or their clipping ancestor.
QStringList overflowingItems(QQuickItem* root);
// Visible children of rows, columns and layouts that overlap each other.
QStringList overlappingSiblings(QQuickItem* root);
// The first visible item with this objectName, or null.
QQuickItem* findNamed(QQuickItem* root, const QString& objectName);
// Empty when the pixel at `item`'s point (item coordinates) is within 12 per
// channel of `expected`; otherwise a sentence saying what was found.
QString probe(const QImage& image, QQuickItem* item, QPointF at, const QColor& expected, const QString& what);

}  // namespace brackenfold::app::screens
