/*
 * Finds a control by object name, opens the closed popups around it and clicks it with synthetic
 * mouse events; revealing comes first, since pressing refuses a control that is not visible.
 */
#include "app/shell/program/self_test_press.hpp"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>

namespace brackenfold::app {

namespace {

void sendButton(QQuickWindow& window, QEvent::Type type, QPointF at) {
    // The window is the receiver, so local and scene position are the same; a release reports no
    // button still held.
    QMouseEvent event(type, at, at, window.mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &event);
}

}  // namespace

void revealNamedControl(QQuickWindow& window, const QString& objectName) {
    auto* control = window.findChild<QQuickItem*>(objectName);
    if (!control) return;
    // A control in a closed menu exists but is not on screen until its menu opens.
    for (QObject* up = control->parent(); up; up = up->parent()) {
        // Popups already open are left as they are.
        if (up->inherits("QQuickPopup") && !up->property("visible").toBool()) QMetaObject::invokeMethod(up, "open");
    }
}

bool pressNamedControl(QQuickWindow& window, const QString& objectName) {
    auto* control = window.findChild<QQuickItem*>(objectName);
    if (!control) return false;
    if (!control->isVisible() || control->width() <= 0 || control->height() <= 0) return false;
    // A 40 by 20 control is pressed at its own (20, 10), mapped to the window.
    const QPointF middle = control->mapToScene(QPointF(control->width() / 2, control->height() / 2));
    sendButton(window, QEvent::MouseButtonPress, middle);
    sendButton(window, QEvent::MouseButtonRelease, middle);
    return true;
}

}  // namespace brackenfold::app
