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
// Visible children of rows, columns and layouts that reach outside the
// container: it was given less room than they need.
QStringList spillingChildren(QQuickItem* root);
// Texts whose lines do not fit their box (they spill onto their neighbours
// or are clipped), or that were squeezed to nothing, outside `mayBeCut`.
QStringList squeezedTexts(QQuickItem* root, const QSet<QString>& mayBeCut);
// Wrapping texts outside `mayBeCut` squeezed by their neighbours into a
// column too narrow to read: three lines or more in less than
// `narrowColumnWidth` and less than half the card or sheet they are on.
QStringList narrowColumns(QQuickItem* root, const QSet<QString>& mayBeCut);
inline constexpr qreal narrowColumnWidth = 160;
// Lines of text that the lower edge of a scroll panel cuts through at rest,
// where a layout bounds the panel's height below its content's instead of
// giving it the room that is left: such a panel ends between two lines, not
// through one. Lists, whose rows run on by nature, and panels that fill the
// room they are given are left out.
QStringList slicedLines(QQuickItem* root);
// Texts and buttons drawn over one another on the same surface (a card, a
// sheet, or the screen itself), where the area that shows them shows both.
QStringList collidingContent(QQuickItem* root);
// Buttons that reach outside the nearest card or sheet they sit on.
QStringList buttonsOffTheirSurface(QQuickItem* root);
// Texts and buttons that touch or cross a divider (a line of a pixel or
// two) on their surface, or come within two pixels of it.
QStringList crowdedDividers(QQuickItem* root);
// Visible controls (buttons, rows, switches, fields, pickers) that an
// assistive technology cannot name.
QStringList unnamedControls(QQuickItem* root);
// Visible areas a click presses that Tab never reaches: no control the
// keyboard stops on covers them. An area marked as no control for assistive
// technologies (a backdrop that closes a panel, a blocker) is left out.
QStringList keyboardUnreachable(QQuickItem* root);
// The first visible item with this objectName, or null.
QQuickItem* findNamed(QQuickItem* root, const QString& objectName);
// Empty when the pixel at `item`'s point (item coordinates) is within 12 per
// channel of `expected`; otherwise a sentence saying what was found.
QString probe(const QImage& image, QQuickItem* item, QPointF at, const QColor& expected, const QString& what);

}  // namespace brackenfold::app::screens
