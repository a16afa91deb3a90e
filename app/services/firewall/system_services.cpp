/*
 * Wires the app's firewall controllers to the real system services. One set of shared facilities
 * is built on first use, and the controllers draw their managers and the worker from it, so their
 * privileged changes line up in one queue. The proxy and namer controllers are created once, on
 * the first call of their `shared`, while the filter controller's services are handed out as a
 * bundle for its creator to use.
 */
#include "app/services/firewall/system_services.hpp"

#include <cstdlib>
#include <string_view>

#include <QCoreApplication>

#include "app/services/diagnostics/app_diagnostics.hpp"
#include "app/services/firewall/namer_controller.hpp"
#include "app/services/firewall/proxy_controller.hpp"
#include "app/services/firewall/system_version.hpp"
#include "app/services/live/geo.hpp"
#include "app/services/qt/qt_dispatcher.hpp"
#include "app/services/usage/usage_stats.hpp"
#include "platform/daemon_service/systemd_daemon_service.hpp"
#include "platform/netconfig/systemd_filter_manager.hpp"
#include "platform/netconfig/systemd_transparent_proxy_manager.hpp"
#include "platform/privileged/daemon_version.hpp"
#include "platform/privileged/daemons.hpp"
#include "platform/privileged/installation.hpp"
#include "platform/privileged/pending_installs.hpp"
#include "platform/privileged/serial_worker.hpp"
#include "platform/sysext/systemd_extension_manager.hpp"
#include "shared/shared_identifiers.hpp"

namespace brackenfold::app {
namespace {

using platform::privileged::Daemon;

// Every privileged change of the app goes through this one worker, so that
// two authentication dialogs never overlap and a read sees the change before it.
struct Facilities {
    // The order of the members matters: initializers run in declaration order, and the managers
    // below are built from the installation, the worker and the pending installs.
    platform::privileged::Installation installation = platform::privileged::Installation::system();
    std::shared_ptr<platform::privileged::SerialWorker> worker = std::make_shared<platform::privileged::SerialWorker>();
    // An activation is carried out by the configuration save that follows it.
    std::shared_ptr<platform::privileged::PendingInstalls> pendingInstalls =
        std::make_shared<platform::privileged::PendingInstalls>();
    // Used for the filter and the proxy alike. It shares `pendingInstalls` with both configuration
    // managers, which is how a later save can find the activation it has to carry out.
    std::shared_ptr<platform::sysext::SystemExtensionManager> extensions =
        std::make_shared<platform::sysext::SystemdExtensionManager>(installation, worker, pendingInstalls);
    // The machine has one filter configuration; every window shares its manager.
    std::shared_ptr<platform::netconfig::FilterManager> filter =
        platform::netconfig::SystemdFilterManager::create(installation, worker, pendingInstalls);
};

// Built on the first call and never deleted, so the facilities stay usable while other static
// objects are destroyed at exit.
Facilities& facilities() {
    static Facilities* const shared = new Facilities();
    return *shared;
}

// scripts/run sets this to 1 when it starts the filter daemon's
// demonstration beside the app.
bool besideDemonstration() {
    // `getenv` gives null for an unset variable, and a `string_view` must not be built from null,
    // so that test comes first. Only the exact text "1" counts; "true" or "01" does not.
    const char* value = std::getenv("BRACKENFOLD_DEMONSTRATION");
    return value != nullptr && std::string_view(value) == "1";
}

// The subsystem is needed twice, by the sink and by the logger itself, so it is copied; only the
// category is moved on.
platform::log::Logger logger(std::string category) {
    const std::string subsystem = shared::appBundleIdentifier();
    return {platform::log::systemSink(subsystem), subsystem, std::move(category)};
}

}  // namespace

// Each call builds a new bundle around the same extension and filter managers. The function
// members are evaluated when they are called, but `besideDemonstration` is read once, here.
FirewallController::Services systemFirewallServices() {
    Facilities& system = facilities();
    return {
        .extensions = system.extensions,
        .filter = system.filter,
        .dispatcher = qtDispatcher(),
        .log = &shared::DiagnosticLog::appLog(),
        .defaults = &platform::defaults::standardDefaults(),
        .unifiedLog = logger("controller"),
        .extensionIdentifier = platform::privileged::extensionIdentifier(Daemon::filter, shared::appBundleIdentifier()),
        .bundledExtensionVersion = [directory =
                                        system.installation.bundledProgramsDirectory]() -> std::optional<std::string> {
            // Read from disk on each call, not remembered. The directory is captured by value, so
            // the function does not depend on the local reference, and an unreadable version gives
            // an empty result.
            const auto version = platform::privileged::readDaemonVersion(directory, Daemon::filter);
            if (!version) return std::nullopt;
            return version->bundleVersion;
        },
        .appVersion = [] { return AppDiagnostics::appVersion(); },
        .systemVersion = currentSystemVersion,
        .countryDatabaseAvailable = [] { return Geo::available(); },
        .startUsageStatistics = [] { UsageStats::shared().start(); },
        .whenQuitting =
            [](std::function<void()> handler) {
                // Without an application object there is nothing to connect to, and the handler is
                // dropped. The application is also the context object, so the connection ends with
                // it.
                if (QCoreApplication* const application = QCoreApplication::instance()) {
                    QObject::connect(application, &QCoreApplication::aboutToQuit, application, std::move(handler));
                }
            },
        .besideDemonstration = besideDemonstration(),
    };
}

// The static is initialized once, even if two threads call at the same time. `create` refreshes at
// once, so the first call already sends a question to the system.
ProxyController& ProxyController::shared() {
    static const std::shared_ptr<ProxyController> controller = [] {
        Facilities& system = facilities();
        return create({
            .extensions = system.extensions,
            .proxies = std::make_shared<platform::netconfig::SystemdTransparentProxyManager>(
                system.installation, system.worker, system.pendingInstalls),
            .dispatcher = qtDispatcher(),
            .defaults = &platform::defaults::standardDefaults(),
            .log = logger("proxy"),
            .extensionIdentifier =
                platform::privileged::extensionIdentifier(Daemon::proxy, shared::appBundleIdentifier()),
        });
    }();
    return *controller;
}

// Built once like the proxy controller. Its daemon service takes the shared worker too, so its
// changes wait their turn behind those of the filter and the proxy.
NamerController& NamerController::shared() {
    static const std::shared_ptr<NamerController> controller = [] {
        Facilities& system = facilities();
        return create({
            .daemon =
                std::make_shared<platform::daemon_service::SystemdDaemonService>(system.installation, system.worker),
            .dispatcher = qtDispatcher(),
            .log = logger("namer"),
        });
    }();
    return *controller;
}

}  // namespace brackenfold::app
