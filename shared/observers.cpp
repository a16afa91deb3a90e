#include "shared/observers.hpp"

#include <atomic>

#include "shared/diagnostic_log.hpp"
#include "shared/shared_store.hpp"

namespace brackenfold::shared {

namespace {

// What a queued reload shares with the observer that queued it.
struct PendingReload {
    explicit PendingReload(Handler reload) : handler(std::move(reload)) {}
    const Handler handler;
    std::atomic<bool> waiting{false};
};

}  // namespace

RulesObserver::RulesObserver(platform::notify::NotificationCenter& center,
                             std::shared_ptr<platform::dispatch::Queue> queue, Handler handler)
    : observation_(center, SharedStore::rulesChangedNotification(),
                   [queue = std::move(queue), reload = std::make_shared<PendingReload>(std::move(handler))] {
                       // A storm of posts must not pile up reloads (each one
                       // memory and a read of the whole file) ahead of a stop.
                       if (reload->waiting.exchange(true)) return;
                       // The queued task keeps the handler alive even if the
                       // observer is destroyed before the queue gets to it.
                       queue->async([reload] {
                           reload->waiting = false;
                           reload->handler();
                       });
                   },
                   // A reload repeated without a change is harmless, and one
                   // missed would leave old rules in force.
                   platform::notify::MissedPosts::lookAgain) {}

HistoryClearObserver::HistoryClearObserver(platform::notify::NotificationCenter& center, Handler handler)
    : observation_(center, SharedStore::historyClearNotification(), std::move(handler),
                   platform::notify::MissedPosts::ignore) {}

DiagnosticPurgeObserver::DiagnosticPurgeObserver(platform::notify::NotificationCenter& center, Handler handler)
    : observation_(center, DiagnosticLog::purgeNotificationName(), std::move(handler),
                   platform::notify::MissedPosts::ignore) {}

}  // namespace brackenfold::shared
