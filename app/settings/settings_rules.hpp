#pragma once

// The settings screen's sentences for QML, each a call into the tested C++.

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace brackenfold::app::settings {

class SettingsRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // {text, approval}; an empty text when there is no line. An empty
    // `lastError` means none.
    Q_INVOKABLE static QVariantMap siteBlockingStatus(bool needsApproval, const QString& lastError);
    Q_INVOKABLE static QVariantMap namingStatus(bool needsApproval, const QString& lastError);
    Q_INVOKABLE static QString historyRowDetail(bool filterRunning);
};

}  // namespace brackenfold::app::settings
