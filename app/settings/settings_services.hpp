#pragma once

// What the settings screen reads of the app, through AppServices: the
// site-blocking and naming controllers, the update model, the appearance
// controller and the tour, the version line, and a fresh data-pane model for
// each visit of the screen. Refers to long-lived objects; owns none. The
// update model and the tour belong to what composes the screens, so they
// come as plain objects the screen reads by name.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <string>

#include "app/settings/settings_model.hpp"
#include "app/shell/design/appearance_controller.hpp"

namespace brackenfold::app::settings {

class SettingsServices final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The app provides the settings services")
    // Both carry `enabled`, `needsApproval`, `lastError` and enable(),
    // disable() and refresh().
    Q_PROPERTY(QObject* proxy READ proxy CONSTANT)
    Q_PROPERTY(QObject* namer READ namer CONSTANT)
    // Carries `canCheckForUpdates` and checkForUpdates().
    Q_PROPERTY(QObject* updater READ updater CONSTANT)
    Q_PROPERTY(brackenfold::app::AppearanceController* appearance READ appearance CONSTANT)
    // Carries `isPresented`, `index`, `current` and restart().
    Q_PROPERTY(QObject* tour READ tour CONSTANT)
    Q_PROPERTY(QString versionLine READ versionLine CONSTANT)
    Q_PROPERTY(QString updatesSentence READ updatesSentence CONSTANT)

public:
    struct Services {
        QObject* proxy = nullptr;
        QObject* namer = nullptr;
        QObject* updater = nullptr;
        AppearanceController* appearance = nullptr;
        QObject* tour = nullptr;
        std::string versionLine;
        // Where updates come from, in the updates card's sentence.
        std::string updatesSentence;
        std::function<SettingsModel::Services()> modelServices;
    };

    explicit SettingsServices(Services services, QObject* parent = nullptr);

    // The app's controllers, defaults and bundle, with its update model and tour.
    static Services system(QObject& updater, QObject& tour, AppearanceController& appearance,
                           std::string updatesSentence);

    QObject* proxy() const { return services_.proxy; }
    QObject* namer() const { return services_.namer; }
    QObject* updater() const { return services_.updater; }
    AppearanceController* appearance() const { return services_.appearance; }
    QObject* tour() const { return services_.tour; }
    QString versionLine() const { return QString::fromStdString(services_.versionLine); }
    QString updatesSentence() const { return QString::fromStdString(services_.updatesSentence); }

    // A new model, owned by the caller (the screen destroys it with itself).
    Q_INVOKABLE brackenfold::app::settings::SettingsModel* createModel() const;

private:
    Services services_;
};

}  // namespace brackenfold::app::settings
