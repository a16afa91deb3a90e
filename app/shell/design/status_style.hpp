#pragma once

// A connection state's look for QML. `FlowStatus` carries the four states
// (the app services' enumeration, in its order); a `StatusStyle` given a
// state answers its colours, symbol and spoken label, and follows the theme
// when the appearance flips.

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "app/services/live/flow_status.hpp"

namespace brackenfold::app {

class FlowStatusObject : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(FlowStatus)
    QML_UNCREATABLE("FlowStatus holds only the connection states")

public:
    enum Value {
        Allow = static_cast<int>(FlowStatus::allow),
        Deny = static_cast<int>(FlowStatus::deny),
        Pending = static_cast<int>(FlowStatus::pending),
        Closed = static_cast<int>(FlowStatus::closed),
    };
    Q_ENUM(Value)
};

class StatusStyle : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int status READ status WRITE setStatus NOTIFY lookChanged)
    Q_PROPERTY(QColor tint READ tint NOTIFY lookChanged)
    Q_PROPERTY(QColor dim READ dim NOTIFY lookChanged)
    Q_PROPERTY(QString symbol READ symbol NOTIFY lookChanged)
    Q_PROPERTY(QString accessibilityLabel READ accessibilityLabel NOTIFY lookChanged)

public:
    explicit StatusStyle(QObject* parent = nullptr);

    int status() const { return static_cast<int>(status_); }
    // Values outside the four states are ignored.
    void setStatus(int status);

    QColor tint() const;
    QColor dim() const;
    QString symbol() const;
    QString accessibilityLabel() const;

signals:
    void lookChanged();

private:
    FlowStatus status_ = FlowStatus::allow;
};

}  // namespace brackenfold::app
