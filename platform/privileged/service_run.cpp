/*
 * Runs a daemon's main queue on the calling thread while a second thread sits in sigwait for a
 * stop signal. A failed start and a finished stop both end the run the same way, through stopMain,
 * after which runMain returns and the waiter is joined. The signals must already be blocked in
 * every thread, or one could be delivered outside sigwait.
 */
#include "platform/privileged/service_run.hpp"

#include <pthread.h>
#include <sysexits.h>

#include <ostream>
#include <thread>

#include "platform/privileged/service_readiness.hpp"

namespace brackenfold::platform::privileged {

namespace {

content_filter::StopReason stopReasonFor(int signal) {
    return signal == SIGTERM ? content_filter::StopReason::configurationDisabled
                             : content_filter::StopReason::userInitiated;
}

}  // namespace

sigset_t blockStopSignals() {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    return stopSignals;
}

int runService(dispatch::AsioDispatcher& dispatcher, const sigset_t& stopSignals, const ServiceLifecycle& lifecycle,
               std::ostream& err, std::string_view failure) {
    int status = EX_OK;
    lifecycle.start([&](std::optional<std::string> error) {
        if (!error) {
            // Only now may systemd report the service active (its unit is
            // Type=notify).
            notifyServiceManager("READY=1");
            return;
        }
        err << failure << *error << '\n';
        status = EX_UNAVAILABLE;
        // Start may report its error before runMain is reached; as a queued task the stop waits
        // until the main queue runs.
        dispatcher.mainQueue()->async([&dispatcher] { dispatcher.stopMain(); });
    });

    std::thread waiter([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        notifyServiceManager("STOPPING=1");
        // `signal` is copied because it lives on the waiter's stack, which may be gone when the
        // main queue gets here.
        dispatcher.mainQueue()->async([&, signal] {
            lifecycle.stop(stopReasonFor(signal), [&dispatcher] { dispatcher.stopMain(); });
        });
    });

    dispatcher.runMain();
    if (status != EX_OK) {
        // The waiter is still in sigwait: hand it the signal it waits for.
        pthread_kill(waiter.native_handle(), SIGTERM);
    }
    // Needed on both paths: destroying a thread that is still joinable terminates the process.
    waiter.join();
    return status;
}

}  // namespace brackenfold::platform::privileged
