#pragma once

// What the settings screen reads of the app, through AppServices: the
// site-blocking and naming controllers, the update model, the appearance
// controller and the tour, the version line, and a fresh data-pane model for
// each visit of the screen. Refers to long-lived objects; owns none.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <string>

#include "app/settings/settings_model.hpp"
#include "app/shell/design/appearance_controller.hpp"
#include "app/shell/tour/tour_model.hpp"
#include "app/shell/window/updater.hpp"

namespace brackenfold::app::settings {

class SettingsServices final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The app provides the settings services")
    // Both carry `enabled`, `needsApproval`, `lastError` and enable(),
    // disable() and refresh().
    Q_PROPERTY(QObject* proxy READ proxy CONSTANT)
    Q_PROPERTY(QObject* namer READ namer CONSTANT)
    Q_PROPERTY(brackenfold::app::UpdaterModel* updater READ updater CONSTANT)
    Q_PROPERTY(brackenfold::app::AppearanceController* appearance READ appearance CONSTANT)
    Q_PROPERTY(brackenfold::app::tour::SpotlightTourModel* tour READ tour CONSTANT)
    Q_PROPERTY(QString versionLine READ versionLine CONSTANT)
    Q_PROPERTY(QString updatesSentence READ updatesSentence CONSTANT)

public:
    struct Services {
        QObject* proxy = nullptr;
        QObject* namer = nullptr;
        UpdaterModel* updater = nullptr;
        AppearanceController* appearance = nullptr;
        tour::SpotlightTourModel* tour = nullptr;
        std::string versionLine;
        // Where updates come from, in the updates card's sentence.
        std::string updatesSentence;
        std::function<SettingsModel::Services()> modelServices;
    };

    explicit SettingsServices(Services services, QObject* parent = nullptr);

    // The app's controllers, defaults, tour and bundle.
    static Services system(UpdaterModel& updater, AppearanceController& appearance, std::string updatesSentence);

    QObject* proxy() const { return services_.proxy; }
    QObject* namer() const { return services_.namer; }
    UpdaterModel* updater() const { return services_.updater; }
    AppearanceController* appearance() const { return services_.appearance; }
    tour::SpotlightTourModel* tour() const { return services_.tour; }
    QString versionLine() const { return QString::fromStdString(services_.versionLine); }
    QString updatesSentence() const { return QString::fromStdString(services_.updatesSentence); }

    // A new model, owned by the caller (the screen destroys it with itself).
    Q_INVOKABLE brackenfold::app::settings::SettingsModel* createModel() const;

private:
    Services services_;
};

}  // namespace brackenfold::app::settings
