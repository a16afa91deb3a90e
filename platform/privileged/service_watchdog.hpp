#pragma once

// systemd's watchdog for a daemon whose work runs on loops of its own: the
// unit's WatchdogSec ends the daemon, and starts it again, once its pings
// stop. Pings sent from one thread alone would go on while the loops that
// carry its connections hang (the process stopped, a loop stuck in a call
// that never returns), and every program that depends on them would wait
// with them. So each round posts a task to every loop, and the next round
// pings only if every one of those tasks ran.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/dispatch/dispatcher.hpp"

namespace brackenfold::platform::privileged {

class ServiceWatchdog {
public:
    // Runs `task` on one loop. A loop that is stopping may drop the task
    // unrun instead: nothing is left of it to hang, so that counts as run.
    using Loop = std::function<void(dispatch::Task task)>;

    struct Setup {
        // Where the rounds run; a hang there stops the pings as well.
        std::shared_ptr<dispatch::Queue> queue;
        dispatch::Duration interval;
        // The loops as they are at the start of a round: loops come and go.
        std::function<std::vector<Loop>()> loops;
        std::function<void()> ping;
    };

    explicit ServiceWatchdog(Setup setup);
    ServiceWatchdog(const ServiceWatchdog&) = delete;
    ServiceWatchdog& operator=(const ServiceWatchdog&) = delete;

private:
    // Shared with the timer's handler, which may still be running as this
    // goes.
    struct Rounds {
        void next();

        const Setup setup;
        // Alive while a task of the last round has neither run nor been
        // dropped; on the queue.
        std::weak_ptr<const void> last;
    };

    const std::shared_ptr<Rounds> rounds_;
    std::unique_ptr<dispatch::Timer> timer_;
};

// How often to ping: a quarter of the time systemd allows between pings, as
// $WATCHDOG_USEC gives it when $WATCHDOG_PID is unset or names this
// process; absent when no watchdog watches it.
std::optional<dispatch::Duration> watchdogPingInterval();

}  // namespace brackenfold::platform::privileged
