/*
 * Gives items a width class and a width inherited from the nearest ancestor that sets them.
 * resolve walks up the parents, remembers one source for each value and connects to it. From then
 * on a setter's change travels by signal to announceChanges, which compares with the last
 * announced values and emits only differences. When an item first becomes a setter, the attached
 * objects below it resolve again, since their nearest source may now be this one.
 */
#include "app/shell/design/environment.hpp"

#include <QtQml/qqml.h>

#include "app/shell/design/detail_level.hpp"

namespace brackenfold::app {

namespace {

EnvironmentAttached* existingAttached(QQuickItem* item) {
    // False keeps the lookup from creating an attached object on items that have none.
    return qobject_cast<EnvironmentAttached*>(qmlAttachedPropertiesObject<Environment>(item, false));
}

}  // namespace

EnvironmentAttached::EnvironmentAttached(QObject* owner) : QObject(owner), item_(qobject_cast<QQuickItem*>(owner)) {
    resolve();
    announcedSize_ = size();
    announcedWidth_ = brackenfoldWidth();
}

BrackenfoldSize EnvironmentAttached::size() const {
    if (setsSize_) return ownSize_;
    if (sizeSource_) return sizeSource_->size();
    return BrackenfoldSize::regular;
}

qreal EnvironmentAttached::brackenfoldWidth() const {
    if (setsWidth_) return ownWidth_;
    if (widthSource_) return widthSource_->brackenfoldWidth();
    return size_thresholds::compactMax;
}

void EnvironmentAttached::setBrackenfoldSize(int size) {
    const auto value = brackenfoldSizeFromRaw(size);
    if (!value) return;
    const bool becameSetter = !setsSize_;
    // The flag and value are stored before the descendants resolve, because they read both. Later
    // assignments leave the sources as they are and reach descendants by signal alone.
    setsSize_ = true;
    ownSize_ = *value;
    if (becameSetter) resolveDescendants();
    announceChanges();
}

void EnvironmentAttached::setBrackenfoldWidth(qreal width) {
    const bool becameSetter = !setsWidth_;
    setsWidth_ = true;
    ownWidth_ = width;
    if (becameSetter) resolveDescendants();
    announceChanges();
}

void EnvironmentAttached::setDetail(int level) {
    if (!detailFromRaw(level) || level == detail_) return;
    detail_ = level;
    emit detailChanged();
    applyGate();
}

void EnvironmentAttached::resolve() {
    // Without this, each reparenting would add another set of connections, and a former ancestor
    // could still trigger a resolve.
    for (const auto& link : links_) disconnect(link);
    links_.clear();
    sizeSource_.clear();
    widthSource_.clear();
    if (item_ == nullptr) return;

    links_.append(connect(item_, &QQuickItem::parentChanged, this, [this] { resolve(); }));
    for (QQuickItem* ancestor = item_->parentItem(); ancestor != nullptr; ancestor = ancestor->parentItem()) {
        links_.append(connect(ancestor, &QQuickItem::parentChanged, this, [this] { resolve(); }));
        EnvironmentAttached* candidate = existingAttached(ancestor);
        if (candidate == nullptr) continue;
        // The walk starts at the parent, so the first setter met is the nearest and is kept. Size
        // and width may come from different ancestors.
        if (!sizeSource_ && candidate->setsSize_) sizeSource_ = candidate;
        if (!widthSource_ && candidate->setsWidth_) widthSource_ = candidate;
    }
    if (sizeSource_) {
        links_.append(connect(sizeSource_, &EnvironmentAttached::brackenfoldSizeChanged, this,
                              &EnvironmentAttached::announceChanges));
    }
    if (widthSource_) {
        links_.append(connect(widthSource_, &EnvironmentAttached::brackenfoldWidthChanged, this,
                              &EnvironmentAttached::announceChanges));
    }
    announceChanges();
}

void EnvironmentAttached::announceChanges() {
    const BrackenfoldSize currentSize = size();
    const qreal currentWidth = brackenfoldWidth();
    const bool sizeMoved = currentSize != announcedSize_;
    const bool widthMoved = currentWidth != announcedWidth_;
    // Stored before emitting, so a handler that assigns again is compared with the current state.
    announcedSize_ = currentSize;
    announcedWidth_ = currentWidth;
    if (sizeMoved) {
        emit brackenfoldSizeChanged();
        applyGate();
    }
    if (widthMoved) emit brackenfoldWidthChanged();
}

void EnvironmentAttached::applyGate() {
    const auto level = detailFromRaw(detail_);
    // A detail of -1 fails the conversion, so the visibility of an ungated item is left alone.
    if (!level || item_ == nullptr) return;
    item_->setVisible(detailShown(*level, size()));
}

void EnvironmentAttached::resolveDescendants() {
    if (item_ == nullptr) return;
    QList<QQuickItem*> pending = item_->childItems();
    while (!pending.isEmpty()) {
        QQuickItem* child = pending.takeLast();
        // Children are visited even below an item without an attached object, since one may sit
        // deeper.
        if (EnvironmentAttached* attached = existingAttached(child)) attached->resolve();
        pending.append(child->childItems());
    }
}

EnvironmentAttached* Environment::qmlAttachedProperties(QObject* object) { return new EnvironmentAttached(object); }

}  // namespace brackenfold::app
