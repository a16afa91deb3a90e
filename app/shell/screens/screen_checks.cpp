#include "app/shell/screens/screen_checks.hpp"

#include <QQuickItem>
#include <QQuickWindow>

#include <cmath>

namespace brackenfold::app::screens {

namespace {

// Sub-pixel layout rounding is not an overflow.
constexpr qreal tolerance = 0.5;

bool shown(const QQuickItem* item) { return item->isVisible() && item->opacity() > 0; }

QString describe(const QQuickItem* item) {
    QString name = item->objectName();
    if (name.isEmpty()) name = QString::fromLatin1(item->metaObject()->className());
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

bool isArrangingContainer(const QQuickItem* item) {
    for (const QMetaObject* meta = item->metaObject(); meta; meta = meta->superClass()) {
        const QByteArray name = meta->className();
        if (name == "QQuickRow" || name == "QQuickColumn" || name == "QQuickLinearLayout") return true;
    }
    return false;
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
