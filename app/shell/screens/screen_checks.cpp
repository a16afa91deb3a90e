#include "app/shell/screens/screen_checks.hpp"

#include <QAccessible>
#include <QHash>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>

namespace brackenfold::app::screens {

namespace {

// Sub-pixel layout rounding is not an overflow.
constexpr qreal tolerance = 0.5;
// A text's box holds its line's leading; two pixels more keep its descenders
// from reading as underlined by a divider beneath it.
constexpr qreal dividerClearance = 2;

bool shown(const QQuickItem* item) { return item->isVisible() && item->opacity() > 0; }

QString describe(const QQuickItem* item) {
    QString name = item->objectName();
    if (name.isEmpty()) {
        // An unnamed item is found by the nearest named item it lies in.
        name = QString::fromLatin1(item->metaObject()->className());
        for (const QQuickItem* above = item->parentItem(); above; above = above->parentItem()) {
            if (above->objectName().isEmpty()) continue;
            name += QStringLiteral(" in ") + above->objectName();
            break;
        }
    }
    const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return QStringLiteral("%1 at (%2,%3 %4x%5)")
        .arg(name)
        .arg(box.x(), 0, 'f', 1)
        .arg(box.y(), 0, 'f', 1)
        .arg(box.width(), 0, 'f', 1)
        .arg(box.height(), 0, 'f', 1);
}

template <typename Visit>
void walk(QQuickItem* item, bool insideAllowed, const QSet<QString>& allowed, Visit&& visit) {
    if (!shown(item)) return;
    const bool allowedHere = insideAllowed || allowed.contains(item->objectName());
    visit(item, allowedHere);
    for (QQuickItem* child : item->childItems()) walk(child, allowedHere, allowed, visit);
}

bool isA(const QObject* item, std::initializer_list<const char*> classNames) {
    for (const QMetaObject* meta = item->metaObject(); meta; meta = meta->superClass()) {
        for (const char* className : classNames) {
            if (qstrcmp(meta->className(), className) == 0) return true;
        }
    }
    return false;
}

bool isArrangingContainer(const QQuickItem* item) {
    return isA(item, {"QQuickRow", "QQuickColumn", "QQuickLinearLayout"});
}

bool isButton(const QQuickItem* item) { return isA(item, {"QQuickAbstractButton"}); }

bool isText(const QQuickItem* item) { return isA(item, {"QQuickText"}); }

// A card, a sheet, a row's own fill: a rectangle that paints a fill of its
// own, on which the texts and buttons it holds are read.
bool isSurface(const QQuickItem* item) {
    if (!isA(item, {"QQuickRectangle"})) return false;
    const QColor fill = item->property("color").value<QColor>();
    return fill.alpha() == 255 || (fill.alpha() > 0 && item->property("radius").toReal() > 0);
}

// A line of a pixel or two that sets one part of a surface apart from the next.
bool isDivider(const QQuickItem* item) {
    if (!isA(item, {"QQuickRectangle"})) return false;
    if (item->property("color").value<QColor>().alpha() == 0) return false;
    const qreal thickness = std::min(item->width(), item->height());
    return thickness > 0 && thickness <= 2 && std::max(item->width(), item->height()) >= 8;
}

QQuickItem* surfaceOf(QQuickItem* item, QQuickItem* root) {
    for (QQuickItem* above = item->parentItem(); above && above != root; above = above->parentItem()) {
        if (isSurface(above)) return above;
    }
    return root;
}

// The card or sheet a button sits on, or null when it sits on the screen
// itself or in a scroll area whose content runs on past any surface around it.
QQuickItem* cardOf(QQuickItem* item, QQuickItem* root) {
    for (QQuickItem* above = item->parentItem(); above && above != root; above = above->parentItem()) {
        if (isSurface(above)) return above;
        if (above->clip()) return nullptr;
    }
    return nullptr;
}

// What an item covers in its own coordinates. A text's box may be taller or
// wider than its lines (a layout pass behind); what it paints is what counts.
QRectF ownBox(const QQuickItem* item) {
    QRectF box(0, 0, item->width(), item->height());
    if (!isText(item)) return box;
    const qreal paintedWidth = std::min(box.width(), item->property("contentWidth").toReal());
    const qreal paintedHeight = std::min(box.height(), item->property("contentHeight").toReal());
    const int across = item->property("effectiveHorizontalAlignment").toInt();
    const int down = item->property("verticalAlignment").toInt();
    const qreal x = across == Qt::AlignRight ? box.width() - paintedWidth
                    : across == Qt::AlignHCenter ? (box.width() - paintedWidth) / 2 : 0;
    const qreal y = down == Qt::AlignBottom ? box.height() - paintedHeight
                    : down == Qt::AlignVCenter ? (box.height() - paintedHeight) / 2 : 0;
    return {x, y, paintedWidth, paintedHeight};
}

QRectF sceneBox(const QQuickItem* item) { return item->mapRectToScene(ownBox(item)); }

QList<const QQuickItem*> clippersAbove(const QQuickItem* item) {
    QList<const QQuickItem*> clippers;
    for (const QQuickItem* above = item->parentItem(); above; above = above->parentItem()) {
        if (above->clip()) clippers << above;
    }
    return clippers;
}

// The part of the item that clipping areas not shared with `other` show.
// Two items in one scroll area meet wherever it is scrolled to, so the
// area they share does not hide their overlap.
QRectF shownBeside(const QQuickItem* item, const QList<const QQuickItem*>& own,
                   const QList<const QQuickItem*>& other) {
    QRectF box = sceneBox(item);
    for (const QQuickItem* clipper : own) {
        if (!other.contains(clipper)) box = box.intersected(sceneBox(clipper));
    }
    return box;
}

// The part of the item the areas that clip it still show.
QRectF shownBox(const QQuickItem* item) { return shownBeside(item, clippersAbove(item), {}); }

bool overlapBeyondTolerance(const QRectF& a, const QRectF& b, qreal allowance) {
    const QRectF both = a.intersected(b);
    return both.width() > allowance && both.height() > allowance;
}

bool inside(const QRectF& inner, const QRectF& outer) {
    return inner.left() >= outer.left() - tolerance && inner.right() <= outer.right() + tolerance &&
           inner.top() >= outer.top() - tolerance && inner.bottom() <= outer.bottom() + tolerance;
}

// Inside a clipping item (a scroll area) content may run past the bottom
// and scroll, but never past the sides, unless the area scrolls sideways
// (its content is wider than it).
void collectOverflow(QQuickItem* item, const QRectF& bounds, bool acrossOnly, bool downOnly, QStringList& found) {
    if (!shown(item)) return;
    const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    const bool empty = box.width() <= 0 || box.height() <= 0;
    const bool across = box.left() < bounds.left() - tolerance || box.right() > bounds.right() + tolerance;
    const bool down = box.top() < bounds.top() - tolerance || box.bottom() > bounds.bottom() + tolerance;
    if (!empty && ((across && !downOnly) || (down && !acrossOnly))) found << describe(item);
    const bool clips = item->clip() && !empty;
    const bool scrollsAcross = clips && item->property("contentWidth").toReal() > item->width() + tolerance;
    for (QQuickItem* child : item->childItems()) {
        collectOverflow(child, clips ? box : bounds, clips ? !scrollsAcross : acrossOnly,
                        clips ? scrollsAcross : downOnly, found);
    }
}

}  // namespace

QStringList cutTexts(QQuickItem* root, const QSet<QString>& mayBeCut) {
    QStringList found;
    walk(root, false, mayBeCut, [&](QQuickItem* item, bool allowed) {
        const QVariant truncated = item->property("truncated");
        if (!allowed && truncated.isValid() && truncated.toBool()) {
            found << describe(item) + QStringLiteral(" \"") + item->property("text").toString() + QStringLiteral("\"");
        }
    });
    return found;
}

QStringList overflowingItems(QQuickItem* root) {
    QStringList found;
    const QRectF window(QPointF(0, 0), root->window()->size());
    for (QQuickItem* child : root->childItems()) collectOverflow(child, window, false, false, found);
    return found;
}

QStringList overlappingSiblings(QQuickItem* root) {
    QStringList found;
    walk(root, false, {}, [&](QQuickItem* item, bool) {
        if (!isArrangingContainer(item)) return;
        QList<QQuickItem*> children;
        for (QQuickItem* child : item->childItems()) {
            if (shown(child) && child->width() > 0 && child->height() > 0) children << child;
        }
        for (qsizetype i = 0; i < children.size(); ++i) {
            for (qsizetype j = i + 1; j < children.size(); ++j) {
                const QRectF a(children[i]->position(), children[i]->size());
                const QRectF b(children[j]->position(), children[j]->size());
                const QRectF both = a.intersected(b);
                if (both.width() > tolerance && both.height() > tolerance) {
                    found << describe(children[i]) + QStringLiteral(" overlaps ") + describe(children[j]);
                }
            }
        }
    });
    return found;
}

QStringList spillingChildren(QQuickItem* root) {
    QStringList found;
    walk(root, false, {}, [&](QQuickItem* item, bool) {
        if (!isArrangingContainer(item)) return;
        const QRectF own(0, 0, item->width(), item->height());
        for (QQuickItem* child : item->childItems()) {
            if (!shown(child) || child->width() <= 0 || child->height() <= 0) continue;
            if (!inside(ownBox(child).translated(child->position()), own)) {
                found << describe(child) + QStringLiteral(" spills out of ") + describe(item);
            }
        }
    });
    return found;
}

QStringList squeezedTexts(QQuickItem* root, const QSet<QString>& mayBeCut) {
    QStringList found;
    walk(root, false, mayBeCut, [&](QQuickItem* item, bool allowed) {
        if (allowed || !isText(item)) return;
        const QString text = item->property("text").toString();
        if (text.isEmpty()) return;
        const qreal contentWidth = item->property("contentWidth").toReal();
        const qreal contentHeight = item->property("contentHeight").toReal();
        QString fault;
        if (item->width() < 1) {
            fault = QStringLiteral("squeezed to nothing");
        } else if (contentWidth > item->width() + tolerance) {
            fault = QStringLiteral("wider than its box (%1)").arg(contentWidth, 0, 'f', 1);
        } else if (contentHeight > item->height() + tolerance) {
            fault = QStringLiteral("taller than its box (%1)").arg(contentHeight, 0, 'f', 1);
        }
        if (!fault.isEmpty()) found << describe(item) + QStringLiteral(" \"") + text + QStringLiteral("\" ") + fault;
    });
    return found;
}

QStringList narrowColumns(QQuickItem* root, const QSet<QString>& mayBeCut) {
    QStringList found;
    walk(root, false, mayBeCut, [&](QQuickItem* item, bool allowed) {
        if (allowed || !isText(item) || item->property("wrapMode").toInt() == 0) return;
        const int lines = item->property("lineCount").toInt();
        // A narrow panel (the sidebar's status card) makes narrow texts; a
        // text squeezed by its neighbours has far less than its surface.
        const qreal room = surfaceOf(item, root)->width();
        if (lines < 3 || item->width() >= narrowColumnWidth || item->width() >= room / 2) return;
        found << describe(item) + QStringLiteral(" \"") + item->property("text").toString() +
                     QStringLiteral("\" wraps to %1 lines in a column %2 wide").arg(lines).arg(item->width(), 0, 'f', 1);
    });
    return found;
}

namespace {

// A panel a layout holds to a height of its own choosing rather than
// stretching it over the room that is left.
bool heldByItsLayout(const QQuickItem* item) {
    for (const QObject* child : item->children()) {
        if (qstrcmp(child->metaObject()->className(), "QQuickLayoutAttached") == 0) {
            return !child->property("fillHeight").toBool();
        }
    }
    return false;
}

}  // namespace

QStringList slicedLines(QQuickItem* root) {
    // A line may lose a little of its leading to the edge.
    constexpr qreal leading = 2;
    QStringList found;
    walk(root, false, {}, [&](QQuickItem* item, bool) {
        if (!isText(item) || item->property("text").toString().isEmpty()) return;
        const int lines = item->property("lineCount").toInt();
        if (lines < 1) return;
        const QRectF box = sceneBox(item);
        const qreal pitch = box.height() / lines;
        for (const QQuickItem* above = item->parentItem(); above; above = above->parentItem()) {
            if (!above->clip() || !isA(above, {"QQuickFlickable"}) || isA(above, {"QQuickItemView"})) continue;
            if (!heldByItsLayout(above) || above->property("contentHeight").toReal() <= above->height() + tolerance) {
                continue;
            }
            const qreal edge = sceneBox(above).bottom();
            if (edge <= box.top() || edge >= box.bottom()) continue;
            const qreal into = std::fmod(edge - box.top(), pitch);
            if (into > leading && pitch - into > leading) {
                found << describe(item) + QStringLiteral(" \"") + item->property("text").toString() +
                             QStringLiteral("\" is cut through a line by the edge of ") + describe(above);
            }
        }
    });
    return found;
}

QStringList collidingContent(QQuickItem* root) {
    // Two adjacent lines of type may share a pixel of their boxes.
    constexpr qreal allowance = 1;
    QHash<QQuickItem*, QList<QQuickItem*>> bySurface;
    const std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
        if (!shown(item)) return;
        const bool button = isButton(item);
        if (button || (isText(item) && !item->property("text").toString().isEmpty())) {
            const QRectF box = shownBox(item);
            if (box.width() > 0 && box.height() > 0) bySurface[surfaceOf(item, root)] << item;
            // A button's own label is part of it.
            if (button) return;
        }
        for (QQuickItem* child : item->childItems()) collect(child);
    };
    collect(root);
    QStringList found;
    for (const QList<QQuickItem*>& items : std::as_const(bySurface)) {
        QList<QList<const QQuickItem*>> clippers;
        for (const QQuickItem* item : items) clippers << clippersAbove(item);
        for (qsizetype i = 0; i < items.size(); ++i) {
            for (qsizetype j = i + 1; j < items.size(); ++j) {
                const QRectF a = shownBeside(items[i], clippers[i], clippers[j]);
                const QRectF b = shownBeside(items[j], clippers[j], clippers[i]);
                if (overlapBeyondTolerance(a, b, allowance)) {
                    found << describe(items[i]) + QStringLiteral(" is drawn over ") + describe(items[j]);
                }
            }
        }
    }
    return found;
}

QStringList buttonsOffTheirSurface(QQuickItem* root) {
    QStringList found;
    walk(root, false, {}, [&](QQuickItem* item, bool) {
        if (!isButton(item) || item->width() <= 0 || item->height() <= 0) return;
        QQuickItem* surface = cardOf(item, root);
        if (!surface) return;
        if (!inside(sceneBox(item), sceneBox(surface))) {
            found << describe(item) + QStringLiteral(" reaches off ") + describe(surface);
        }
    });
    return found;
}

QStringList crowdedDividers(QQuickItem* root) {
    QList<QQuickItem*> dividers;
    QList<QQuickItem*> content;
    const std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
        if (!shown(item)) return;
        if (isDivider(item)) dividers << item;
        const bool button = isButton(item);
        if (button || (isText(item) && !item->property("text").toString().isEmpty())) {
            content << item;
            // A button's own label is part of it.
            if (button) return;
        }
        for (QQuickItem* child : item->childItems()) collect(child);
    };
    collect(root);
    const auto nearestClipper = [](const QQuickItem* item) { return clippersAbove(item).value(0); };
    QStringList found;
    for (QQuickItem* divider : std::as_const(dividers)) {
        // Only a line that scrolls with the text and is drawn on the same
        // surface stays beside it: rows scroll up to the rule that ends
        // their list, and pass beneath a header's rule.
        const QQuickItem* surface = surfaceOf(divider, root);
        const QQuickItem* clipper = nearestClipper(divider);
        const QRectF line = sceneBox(divider);
        const bool across = line.width() >= line.height();
        for (QQuickItem* item : std::as_const(content)) {
            if (surfaceOf(item, root) != surface || nearestClipper(item) != clipper) continue;
            const QRectF box = sceneBox(item);
            const qreal alongside = across ? std::min(box.right(), line.right()) - std::max(box.left(), line.left())
                                           : std::min(box.bottom(), line.bottom()) - std::max(box.top(), line.top());
            const qreal gap = across ? std::max(box.top() - line.bottom(), line.top() - box.bottom())
                                     : std::max(box.left() - line.right(), line.left() - box.right());
            if (alongside > tolerance && gap < dividerClearance) {
                found << describe(item) + QStringLiteral(" meets the line ") + describe(divider);
            }
        }
    }
    return found;
}

QStringList unnamedControls(QQuickItem* root) {
    static const QSet<QAccessible::Role> controls{
        QAccessible::Button,   QAccessible::CheckBox, QAccessible::RadioButton, QAccessible::ComboBox,
        QAccessible::PageTab,  QAccessible::ListItem, QAccessible::EditableText, QAccessible::Slider,
        QAccessible::SpinBox,  QAccessible::Link,     QAccessible::ButtonMenu,   QAccessible::MenuItem};
    QStringList found;
    walk(root, false, {}, [&](QQuickItem* item, bool) {
        // An item that says nothing for itself has no reader; a toolkit
        // button among them is still a button, named by its text.
        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(item);
        const QAccessible::Role role = reader ? reader->role() : isButton(item) ? QAccessible::Button : QAccessible::NoRole;
        if (!controls.contains(role)) return;
        QString name = reader ? reader->text(QAccessible::Name) : QString();
        if (name.trimmed().isEmpty()) name = item->property("text").toString();
        // A field is named by what it holds or what it asks for.
        if (name.trimmed().isEmpty()) name = item->property("placeholderText").toString();
        if (name.trimmed().isEmpty()) found << describe(item);
    });
    return found;
}

namespace {

bool markedNoControl(const QQuickItem* item) {
    for (const QObject* child : item->children()) {
        if (qstrcmp(child->metaObject()->className(), "QQuickAccessibleAttached") == 0) {
            return child->property("ignored").toBool();
        }
    }
    return false;
}

// What a click presses: an enabled mouse area, or an item with an enabled tap handler.
bool pressedByClicks(const QQuickItem* item) {
    if (!item->isEnabled()) return false;
    // A mouse area's own `enabled` says whether it takes clicks at all.
    if (isA(item, {"QQuickMouseArea"})) return item->property("enabled").toBool();
    for (const QObject* child : item->children()) {
        if (isA(child, {"QQuickTapHandler"}) && child->property("enabled").toBool()) return true;
    }
    return false;
}

bool stopsTab(const QQuickItem* item) {
    if (!item->isEnabled()) return false;
    if (item->activeFocusOnTab()) return true;
    return isA(item, {"QQuickControl"}) && (item->property("focusPolicy").toInt() & Qt::TabFocus);
}

// A keyboard stop within `scope` that covers `point` (scene coordinates).
bool stopCovers(QQuickItem* scope, QPointF point) {
    if (!shown(scope)) return false;
    if (stopsTab(scope) && sceneBox(scope).contains(point)) return true;
    for (QQuickItem* child : scope->childItems()) {
        if (stopCovers(child, point)) return true;
    }
    return false;
}

// The control's stop sits in it or beside it, filling their common parent.
bool keyboardReaches(QQuickItem* target) {
    const QPointF centre = sceneBox(target).center();
    if (stopCovers(target, centre)) return true;
    QQuickItem* parent = target->parentItem();
    return parent && stopCovers(parent, centre);
}

}  // namespace

QStringList keyboardUnreachable(QQuickItem* root) {
    QStringList found;
    walk(root, false, {}, [&](QQuickItem* item, bool) {
        if (item->width() <= 0 || item->height() <= 0 || !pressedByClicks(item) || markedNoControl(item)) return;
        if (!keyboardReaches(item)) found << describe(item);
    });
    return found;
}

QQuickItem* findNamed(QQuickItem* root, const QString& objectName) {
    if (!root || !shown(root)) return nullptr;
    if (root->objectName() == objectName) return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* match = findNamed(child, objectName)) return match;
    }
    return nullptr;
}

QString probe(const QImage& image, QQuickItem* item, QPointF at, const QColor& expected, const QString& what) {
    if (!item) return what + QStringLiteral(": nothing to probe");
    const qreal scale = image.devicePixelRatio();
    const QPointF scene = item->mapToScene(at) * scale;
    const QColor seen = image.pixelColor(static_cast<int>(scene.x()), static_cast<int>(scene.y()));
    const int off = std::max({std::abs(seen.red() - expected.red()), std::abs(seen.green() - expected.green()),
                              std::abs(seen.blue() - expected.blue())});
    if (off <= 12) return {};
    return QStringLiteral("%1: expected %2, found %3").arg(what, expected.name(), seen.name());
}

}  // namespace brackenfold::app::screens
