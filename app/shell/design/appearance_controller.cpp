/*
 * Combines the stored appearance choice with the desktop's current setting and reports when the
 * result changes. Both setters note the old result, assign, and let announceAppearance compare.
 * The shared instance passes desktop changes in and the resulting appearance on to the theme.
 */
#include "app/shell/design/appearance_controller.hpp"

#include <QJSEngine>
#include <string>

#include "app/shell/design/desktop_appearance.hpp"
#include "app/shell/design/theme_object.hpp"

namespace brackenfold::app {

AppearanceController::AppearanceController(platform::defaults::UserDefaults& defaults, Appearance desktop,
                                           QObject* parent)
    : QObject(parent),
      defaults_(defaults),
      preference_(initialAppearancePreference(defaults.text(appearancePreferenceKey))),
      desktop_(desktop) {}

AppearanceController& AppearanceController::shared() {
    // Created once and never deleted, so references to it stay valid until the process ends.
    static AppearanceController* const controller = [] {
        auto* desktop = new DesktopAppearance();
        auto* created = new AppearanceController(platform::defaults::standardDefaults(), desktop->current());
        // The desktop watcher has to exist first, because the constructor needs its current value;
        // from here on the controller owns it.
        desktop->setParent(created);
        connect(desktop, &DesktopAppearance::changed, created,
                [created, desktop] { created->setDesktopAppearance(desktop->current()); });
        // Set once by hand, since the connection below only reports later changes.
        ThemeObject::instance().setAppearance(created->appearance());
        connect(created, &AppearanceController::appearanceChanged, &ThemeObject::instance(),
                [created] { ThemeObject::instance().setAppearance(created->appearance()); });
        return created;
    }();
    return *controller;
}

AppearanceController* AppearanceController::create(QQmlEngine*, QJSEngine*) {
    AppearanceController* controller = &shared();
    // Keeps the QML engine from deleting an object that C++ code shares.
    QJSEngine::setObjectOwnership(controller, QJSEngine::CppOwnership);
    return controller;
}

QString AppearanceController::key() {
    return QString::fromLatin1(appearancePreferenceKey.data(), static_cast<qsizetype>(appearancePreferenceKey.size()));
}

void AppearanceController::setPreference(AppearancePreference preference) {
    // Must be read before the assignment. Going from system on a dark desktop to dark emits
    // preferenceChanged but not appearanceChanged, as the result stays dark.
    const Appearance before = appearance();
    preference_ = preference;
    emit preferenceChanged();
    defaults_.set(appearancePreferenceKey, std::string(rawValue(preference)));
    announceAppearance(before);
}

void AppearanceController::setPreferenceValue(int value) {
    // Relies on System being the lowest and Dark the highest value of the enum.
    if (value < System || value > Dark) return;
    setPreference(static_cast<AppearancePreference>(value));
}

void AppearanceController::setDesktopAppearance(Appearance desktop) {
    const Appearance before = appearance();
    // Stored under a fixed choice too, so a later switch to system uses the latest desktop value.
    desktop_ = desktop;
    announceAppearance(before);
}

void AppearanceController::announceAppearance(Appearance before) {
    if (appearance() != before) emit appearanceChanged();
}

}  // namespace brackenfold::app
