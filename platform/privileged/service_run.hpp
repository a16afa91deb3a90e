#pragma once

// The life of a daemon under systemd: the stop signals go to one waiting
// thread, the main thread runs the main queue, and systemd hears "READY=1"
// once the daemon's framework has started and "STOPPING=1" when a stop
// signal came.

#include <signal.h>

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "platform/content_filter/stop_reason.hpp"
#include "platform/dispatch/asio_dispatcher.hpp"

namespace brackenfold::platform::privileged {

// Blocks SIGTERM and SIGINT in the calling thread and in every thread it
// starts afterwards; call it before any thread exists, so that only the
// waiter of `runService` ever receives them.
sigset_t blockStopSignals();

struct ServiceLifecycle {
    // Starts the daemon's framework, which calls `started` once, with the
    // text of the error that kept it from starting, if any.
    std::function<void(std::function<void(std::optional<std::string> error)> started)> start;
    // Stops the framework; it calls `stopped` when done. Daemons' providers
    // share the platform's stop reasons: systemd stops a unit with SIGTERM
    // when the app turns the service off (configurationDisabled); an operator
    // at a terminal uses SIGINT (userInitiated).
    std::function<void(content_filter::StopReason reason, std::function<void()> stopped)> stop;
};

// Runs the main queue on the calling thread until a stop signal's stop has
// completed (EX_OK) or the start failed (EX_UNAVAILABLE, with `failure`
// followed by the error on `err`).
int runService(dispatch::AsioDispatcher& dispatcher, const sigset_t& stopSignals, const ServiceLifecycle& lifecycle,
               std::ostream& err, std::string_view failure);

}  // namespace brackenfold::platform::privileged
