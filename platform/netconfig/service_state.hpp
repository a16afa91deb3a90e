#pragma once

// How the service that a configuration runs stands right now, as the service
// manager reports it. A configuration saved enabled says only what should
// run; this says whether it does.

#include <functional>
#include <optional>
#include <string>

namespace brackenfold::platform::netconfig {

struct ServiceState {
    enum class Activity {
        // Started and ready.
        running,
        // Started, not ready yet.
        starting,
        // Its process ended and the service manager starts it again shortly.
        restarting,
        stopping,
        // Not running, and it did not fail: stopped, or never started.
        stopped,
        failed,
        // The service manager knows no such service.
        notInstalled,
        // The service manager did not answer.
        unknown,
    };

    // How the service's main process ended the last time it did.
    struct Ending {
        enum class Kind { exited, killed, dumpedCore };
        Kind kind = Kind::exited;
        // The exit status, or the signal's number.
        int number = 0;
        friend bool operator==(const Ending&, const Ending&) = default;
    };

    // Why the service manager counts it failed, when it does.
    enum class Failure { none, exitCode, signal, timeout, startLimit, other };

    Activity activity = Activity::unknown;
    std::optional<Ending> lastEnding;
    Failure failure = Failure::none;

    friend bool operator==(const ServiceState&, const ServiceState&) = default;
};

// Called on a thread of the manager's choosing.
using ServiceStateCompletion = std::function<void(ServiceState)>;

}  // namespace brackenfold::platform::netconfig
