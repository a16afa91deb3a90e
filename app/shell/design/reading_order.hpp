#pragma once

// `ReadingOrder { target: list.contentItem }` keeps the children of a list's
// content in the order a reader meets them: top to bottom, then left to
// right. A ListView creates and reuses its rows out of index order (a row
// scrolled back into view comes from the pool, or is made last), and Qt's
// Tab chain follows the order of the children, so without it Tab and
// Shift+Tab through rows that are stops of their own skip about the list.
// The order is mended just before a key reaches the window, so every key
// that moves focus (Tab, Shift+Tab, the arrows of a list group) meets it.
// Restacking rows that do not overlap changes nothing drawn. Main thread only.

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

namespace brackenfold::app {

class ReadingOrder : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* target READ target WRITE setTarget NOTIFY targetChanged)

public:
    explicit ReadingOrder(QObject* parent = nullptr);

    QQuickItem* target() const { return target_; }
    void setTarget(QQuickItem* target);

signals:
    void targetChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchWindow(QQuickWindow* window);
    // Restacks the target's children into reading order.
    void mend();

    QPointer<QQuickItem> target_;
    QPointer<QQuickWindow> window_;
    QMetaObject::Connection windowChange_;
};

}  // namespace brackenfold::app
