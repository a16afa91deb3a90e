#pragma once

// For screenshots and view tests: an icon provider over an empty workspace,
// so every mark shows its monogram whatever this machine has installed.

#include <QQmlEngine>

#include <memory>

#include "app/monitor/icons/app_icon_provider.hpp"
#include "app/monitor/icons/app_icon_resolver.hpp"
#include "platform/dispatch/asio_dispatcher.hpp"
#include "platform/workspace/simulated_workspace.hpp"

namespace brackenfold::app::testing {

inline void installQuietIcons(QQmlEngine& engine) {
    if (engine.imageProvider(QLatin1String(appIconProviderId)) != nullptr) return;
    static platform::dispatch::AsioDispatcher dispatcher(1);
    static AppIconResolver resolver(std::make_shared<platform::workspace::SimulatedWorkspace>(),
                                    dispatcher.makeSerialQueue("org.brackenfold.appicon"));
    installAppIconProvider(engine, resolver);
}

}  // namespace brackenfold::app::testing
