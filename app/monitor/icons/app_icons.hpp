#pragma once

// What QML asks of the icons: the image source of an identity's icon. Using
// it installs the icon provider in the engine, so every screen that shows a
// mark gets icons without its program setting anything up.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace brackenfold::app {

class AppIcons final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // Created by the engine on first use, on the GUI thread.
    static AppIcons* create(QQmlEngine* engine, QJSEngine* scriptEngine);

    // "image://appicon/<percent-encoded identity>"; empty for an empty one.
    Q_INVOKABLE QString source(const QString& identity) const;

private:
    AppIcons() = default;
};

}  // namespace brackenfold::app
