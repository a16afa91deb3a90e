#pragma once

// How the review state and the statistics follow the live feed: the current
// snapshot at once, then every later one, on the main thread, for as long as
// the subscriber exists. Neither polls by itself.

#include <QObject>

#include <functional>

#include "app/services/live/live_snapshot.hpp"

namespace brackenfold::app {

using SnapshotHandler = std::function<void(const LiveSnapshot&)>;
using FeedSubscription = std::function<void(QObject& owner, SnapshotHandler handler)>;

// The app's one feed, FlowFeed::shared().
void subscribeToSharedFeed(QObject& owner, SnapshotHandler handler);

}  // namespace brackenfold::app
