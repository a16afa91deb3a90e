#pragma once

// Holds the user's appearance choice, loads it from the user defaults when
// created and stores it after every assignment, also of the value it holds
// already. `dark` is what the windows are drawn in: the choice, or for
// "system" what the desktop currently shows. Main thread only.

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "app/services/live/theme_palette.hpp"
#include "app/shell/design/appearance_preference.hpp"
#include "platform/defaults/user_defaults.hpp"

class QQmlEngine;
class QJSEngine;

namespace brackenfold::app {

class AppearanceController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int preference READ preferenceValue WRITE setPreferenceValue NOTIFY preferenceChanged)
    Q_PROPERTY(bool dark READ dark NOTIFY appearanceChanged)
    Q_PROPERTY(QString key READ key CONSTANT)

public:
    enum Preference {
        System = static_cast<int>(AppearancePreference::system),
        Light = static_cast<int>(AppearancePreference::light),
        Dark = static_cast<int>(AppearancePreference::dark),
    };
    Q_ENUM(Preference)

    // Reads the stored choice at once; never writes it back.
    AppearanceController(platform::defaults::UserDefaults& defaults, Appearance desktop, QObject* parent = nullptr);

    // The app's one controller over the user's defaults file, following the
    // desktop's light or dark setting and driving the theme. Created on first
    // use, which must be on the main thread after the QGuiApplication.
    static AppearanceController& shared();
    static AppearanceController* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);

    static QString key();

    AppearancePreference preference() const { return preference_; }
    void setPreference(AppearancePreference preference);
    Appearance appearance() const { return effectiveAppearance(preference_, desktop_); }
    bool dark() const { return appearance() == Appearance::dark; }

    // What the desktop shows now; matters only while the choice is "system".
    void setDesktopAppearance(Appearance desktop);

signals:
    void preferenceChanged();
    void appearanceChanged();

private:
    int preferenceValue() const { return static_cast<int>(preference_); }
    // Values outside the three choices are ignored.
    void setPreferenceValue(int value);
    void announceAppearance(Appearance before);

    platform::defaults::UserDefaults& defaults_;
    AppearancePreference preference_;
    Appearance desktop_;
};

}  // namespace brackenfold::app
