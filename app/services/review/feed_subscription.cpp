#include "app/services/review/feed_subscription.hpp"

#include "app/services/live/flow_feed.hpp"

namespace brackenfold::app {

void subscribeToSharedFeed(QObject& owner, SnapshotHandler handler) {
    FlowFeed& feed = FlowFeed::shared();
    handler(*feed.snapshot());
    // The connection ends with `owner`, so nothing is delivered to a subscriber that is gone.
    QObject::connect(&feed, &FlowFeed::snapshotChanged, &owner,
                     [&feed, handler = std::move(handler)] { handler(*feed.snapshot()); });
}

}  // namespace brackenfold::app
