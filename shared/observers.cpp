#include "shared/observers.hpp"

#include "shared/diagnostic_log.hpp"
#include "shared/shared_store.hpp"

namespace brackenfold::shared {

RulesObserver::RulesObserver(platform::notify::NotificationCenter& center,
                             std::shared_ptr<platform::dispatch::Queue> mainQueue, Handler handler)
    : observation_(center, SharedStore::rulesChangedNotification(),
                   [queue = std::move(mainQueue), shared = std::make_shared<const Handler>(std::move(handler))] {
                       // The queued task keeps the handler alive even if the
                       // observer is destroyed before the main queue gets to it.
                       queue->async([shared] { (*shared)(); });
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
