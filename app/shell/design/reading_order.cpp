#include "app/shell/design/reading_order.hpp"

#include <QEvent>

#include <algorithm>

namespace brackenfold::app {

ReadingOrder::ReadingOrder(QObject* parent) : QObject(parent) {}

void ReadingOrder::setTarget(QQuickItem* target) {
    if (target_ == target) return;
    if (target_) disconnect(windowChange_);
    target_ = target;
    if (target_) {
        windowChange_ = connect(target_, &QQuickItem::windowChanged, this, &ReadingOrder::watchWindow);
        watchWindow(target_->window());
    } else {
        watchWindow(nullptr);
    }
    emit targetChanged();
}

void ReadingOrder::watchWindow(QQuickWindow* window) {
    if (window_ == window) return;
    if (window_) window_->removeEventFilter(this);
    window_ = window;
    if (window_) window_->installEventFilter(this);
}

bool ReadingOrder::eventFilter(QObject* watched, QEvent* event) {
    // Before the window hands the key on, so the focus it moves meets the order.
    if (event->type() == QEvent::KeyPress && target_ && target_->isVisible()) mend();
    return QObject::eventFilter(watched, event);
}

void ReadingOrder::mend() {
    if (!target_) return;
    const QList<QQuickItem*> children = target_->childItems();
    QList<QQuickItem*> ordered = children;
    // Stable, so items at one place (an empty row, a hidden pooled one) keep their order.
    std::stable_sort(ordered.begin(), ordered.end(), [](const QQuickItem* a, const QQuickItem* b) {
        return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
    });
    if (ordered == children) return;
    for (qsizetype i = 1; i < ordered.size(); ++i) ordered[i]->stackAfter(ordered[i - 1]);
}

}  // namespace brackenfold::app
