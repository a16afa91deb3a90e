#include "filter/netfilter_run.hpp"

#include <pthread.h>
#include <sysexits.h>

#include <csignal>
#include <ostream>
#include <thread>

#include "filter/filter_data_provider.hpp"
#include "platform/dispatch/asio_dispatcher.hpp"
#include "platform/linux_code_identity/linux_code_identity.hpp"
#include "platform/netfilter_filter/netfilter_framework.hpp"
#include "platform/netfilter_filter/preflight.hpp"
#include "platform/privileged/service_readiness.hpp"

namespace brackenfold::filter {

namespace content_filter = platform::content_filter;

namespace {

// systemd stops the unit with SIGTERM when the app turns filtering off; an
// operator at a terminal uses SIGINT.
content_filter::StopReason stopReasonFor(int signal) {
    return signal == SIGTERM ? content_filter::StopReason::configurationDisabled
                             : content_filter::StopReason::userInitiated;
}

}  // namespace

int runOnNetfilter(std::ostream& err) {
    if (const auto failure = platform::netfilter_filter::netfilterPreflight()) {
        err << FilterDataProvider::subsystem() << ": " << failure->message << '\n';
        return failure->exitStatus;
    }

    // Every thread started from here on inherits the blocked signals, so only
    // the waiter below ever receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    const auto logSink = platform::log::systemSink(FilterDataProvider::subsystem());
    const auto dispatcher = std::make_shared<platform::dispatch::AsioDispatcher>(4);
    const auto& store = shared::SharedStore::system();
    auto& center = platform::notify::systemCenter();
    const auto codeIdentity = platform::linux_code_identity::makeLinuxCodeIdentity();

    const auto framework = platform::netfilter_filter::makeNetfilterFramework();
    framework->install([&](content_filter::FilterFramework& host) {
        return FilterDataProvider::create({
            .dispatcher = dispatcher,
            .clock = nerit::flow::system_clock(),
            .framework = host,
            .codeIdentity = *codeIdentity,
            .sharedStore = store,
            .center = center,
            .diag = shared::DiagnosticLog::extensionLog().shared_from_this(),
            .logSink = logSink,
            .version = shared::DiagnosticLog::bundleVersion(),
        });
    });

    int status = EX_OK;
    framework->start([&](std::optional<content_filter::FilterError> error) {
        if (!error) {
            // The rules are in force and the queue is bound: only now may
            // systemd report the service active (its unit is Type=notify).
            platform::privileged::notifyServiceManager("READY=1");
            return;
        }
        err << FilterDataProvider::subsystem() << ": filtering could not start: " << error->localizedDescription
            << '\n';
        status = EX_UNAVAILABLE;
        dispatcher->mainQueue()->async([dispatcher] { dispatcher->stopMain(); });
    });

    std::thread waiter([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        platform::privileged::notifyServiceManager("STOPPING=1");
        dispatcher->mainQueue()->async([&, signal] {
            framework->stop(stopReasonFor(signal), [dispatcher] { dispatcher->stopMain(); });
        });
    });

    dispatcher->runMain();
    if (status != EX_OK) {
        // The waiter is still in sigwait: hand it the signal it waits for.
        pthread_kill(waiter.native_handle(), SIGTERM);
    }
    waiter.join();
    return status;
}

}  // namespace brackenfold::filter
