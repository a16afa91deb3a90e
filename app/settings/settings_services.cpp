/*
 * Gathers what the settings screen needs into one set of pointers and strings, and makes data-pane
 * models on request. The controllers are borrowed; a created model is handed to the QML side.
 */
#include "app/settings/settings_services.hpp"

#include <QQmlEngine>

#include "app/services/firewall/namer_controller.hpp"
#include "app/services/firewall/proxy_controller.hpp"
#include "app/settings/settings_logic.hpp"
#include "platform/bundle/bundle_info.hpp"

namespace brackenfold::app::settings {

SettingsServices::SettingsServices(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

SettingsServices::Services SettingsServices::system(QObject& updater, QObject& tour, AppearanceController& appearance,
                                                    std::string updatesSentence) {
    const platform::bundle::BundleInfo& bundle = platform::bundle::mainBundle();
    return {
        .proxy = &ProxyController::shared(),
        .namer = &NamerController::shared(),
        .updater = &updater,
        .appearance = &appearance,
        .tour = &tour,
        .versionLine = settings::versionLine(bundle.shortVersion(), bundle.buildVersion()),
        .updatesSentence = std::move(updatesSentence),
        .modelServices = SettingsModel::systemServices,
    };
}

SettingsModel* SettingsServices::createModel() const {
    // Made without a parent: the QML engine collects a JavaScript-owned object only when it has
    // none.
    auto* model = new SettingsModel(services_.modelServices());
    QQmlEngine::setObjectOwnership(model, QQmlEngine::JavaScriptOwnership);
    return model;
}

}  // namespace brackenfold::app::settings
