/*
 * Puts the proxy together on the real system and runs it as a service until it is told to stop. It
 * refuses to run without root, builds the services the provider needs, installs the provider into
 * the framework and hands starting and stopping to runService. If the service manager asks for
 * watchdog pings, the framework's loops and both relay queues are watched as well.
 */
#include "proxy/proxy_run.hpp"

#include <sysexits.h>
#include <unistd.h>

#include <asio/post.hpp>
#include <optional>
#include <ostream>

#include "platform/dispatch/asio_dispatcher.hpp"
#include "platform/linux_code_identity/linux_code_identity.hpp"
#include "platform/log/unified_log.hpp"
#include "platform/notify/notification_center.hpp"
#include "platform/privileged/service_readiness.hpp"
#include "platform/privileged/service_run.hpp"
#include "platform/privileged/service_watchdog.hpp"
#include "proxy/proxy_provider.hpp"
#include "proxy/relay_loop.hpp"
#include "shared/browser_families.hpp"

namespace brackenfold::proxy {

int runOnSystem(std::ostream& err) {
    if (::geteuid() != 0) {
        err << ProxyProvider::subsystem() << ": diverting connections needs root\n";
        return EX_NOPERM;
    }

    // Comes before the dispatcher and the framework because a new thread inherits the signal mask
    // of the thread that creates it.
    const sigset_t stopSignals = platform::privileged::blockStopSignals();

    const auto logSink = platform::log::systemSink(ProxyProvider::subsystem());
    const auto dispatcher = std::make_shared<platform::dispatch::AsioDispatcher>(2);
    const auto& store = shared::SharedStore::system();
    auto& center = platform::notify::systemCenter();
    // A browser is one by what it runs, wherever it was started from.
    const auto codeIdentity =
        platform::linux_code_identity::makeLinuxProgramNames(shared::BrowserFamilies::debianPackages());

    const auto framework =
        transparent_proxy::makeSystemTransparentProxy({logSink, ProxyProvider::subsystem(), "framework"});
    // ProxyServices keeps codeIdentity, store and center as references, so they must outlive the
    // provider created here. clientHelloDeadline is left out and keeps its default of 10 seconds.
    framework->install([&](transparent_proxy::TransparentProxyFramework& host) {
        return ProxyProvider::create({
            .dispatcher = dispatcher,
            .clock = nerit::flow::system_clock(),
            .framework = host,
            .codeIdentity = *codeIdentity,
            .sharedStore = store,
            .center = center,
            .logSink = logSink,
        });
    });

    // Every program's HTTPS waits on these loops: one that hangs (or the
    // whole process stopped) ends the pings, and systemd the daemon, which
    // takes the diversion with it.
    std::optional<platform::privileged::ServiceWatchdog> watchdog;
    // No interval means that no pings are expected, and the watchdog is then not created.
    if (const auto interval = platform::privileged::watchdogPingInterval()) {
        watchdog.emplace(platform::privileged::ServiceWatchdog::Setup{
            .queue = dispatcher->makeSerialQueue("proxy.watchdog"),
            .interval = *interval,
            // Weakly: the rounds may outlast this function by a moment.
            .loops =
                [weak = std::weak_ptr(framework)] {
                    std::vector<transparent_proxy::TransparentProxySystem::LoopPost> loops;
                    // Once the framework is gone its loops drop out and only the two relay queues
                    // remain.
                    if (const auto alive = weak.lock()) loops = alive->loops();
                    for (auto* queue : {&tcpRelayQueue(), &udpRelayQueue()}) {
                        loops.push_back([queue](std::function<void()> task) { asio::post(*queue, std::move(task)); });
                    }
                    return loops;
                },
            .ping = [] { platform::privileged::notifyServiceManager("WATCHDOG=1"); },
        });
    }

    return platform::privileged::runService(
        *dispatcher, stopSignals,
        {
            .start =
                [&](auto started) {
                    // Once it started, the rules are loaded and the redirect is in place.
                    framework->start([started](std::optional<transparent_proxy::ProxyError> error) {
                        // runService gets the failure as plain text; an empty optional means that
                        // the start succeeded.
                        started(error ? std::optional(error->localizedDescription) : std::nullopt);
                    });
                },
            .stop = [&](auto reason, auto stopped) { framework->stop(reason, std::move(stopped)); },
        },
        err, ProxyProvider::subsystem() + ": site blocking could not start: ");
}

}  // namespace brackenfold::proxy
