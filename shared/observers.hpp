#pragma once

// The three notification observers of the daemons. Each is registered from
// construction until destruction, which unregisters it before anything else,
// so no callback reaches a destroyed observer. Handlers should hold their
// owner weakly.

#include <functional>
#include <memory>

#include "platform/dispatch/dispatcher.hpp"
#include "platform/notify/notification_center.hpp"
#include "platform/notify/observation.hpp"

namespace brackenfold::shared {

using Handler = std::function<void()>;

// Rules changed: the handler always runs on the queue given (the main queue,
// so that rules reloads are serialised with everything else the daemon does
// there, or a serial queue of their own). It also runs when posts may have
// been missed. Posts coalesce: while a reload waits to run, further posts
// add nothing, since the reload reads the newest rules anyway; a post that
// comes once it has begun queues one more.
class RulesObserver final {
public:
    RulesObserver(platform::notify::NotificationCenter& center, std::shared_ptr<platform::dispatch::Queue> queue,
                  Handler handler);

private:
    platform::notify::Observation observation_;
};

// History clear: the handler runs on the centre's delivery thread, for real
// posts only.
class HistoryClearObserver final {
public:
    HistoryClearObserver(platform::notify::NotificationCenter& center, Handler handler);

private:
    platform::notify::Observation observation_;
};

// Diagnostics purge: the handler runs on the centre's delivery thread, for
// real posts only.
class DiagnosticPurgeObserver final {
public:
    DiagnosticPurgeObserver(platform::notify::NotificationCenter& center, Handler handler);

private:
    platform::notify::Observation observation_;
};

}  // namespace brackenfold::shared
