#include "app/services/live/flow_feed.hpp"

#include "app/services/live/feed_files.hpp"
#include "app/services/qt/qt_dispatcher.hpp"
#include "platform/paths/shared_location.hpp"
#include "shared/shared_identifiers.hpp"

namespace brackenfold::app {

// What the background reads share with the feed. `feed` is cleared when the
// feed goes, and only the main thread reads or clears it, so a read that
// finishes late publishes into nothing.
struct FlowFeed::Poller {
    FlowFeed* feed = nullptr;
    std::unique_ptr<platform::dispatch::Timer> timer;
};

FlowFeed::FlowFeed(Reader reader, std::shared_ptr<platform::dispatch::Dispatcher> dispatcher, QObject* parent)
    : QObject(parent), snapshot_(std::make_shared<const LiveSnapshot>(reader())), poller_(std::make_shared<Poller>()) {
    poller_->feed = this;
    const auto readQueue = dispatcher->makeSerialQueue(shared::appBundleIdentifier() + ".feed");
    // The timer's runs never overlap, so a slow read delays the next cycle
    // instead of piling reads up.
    poller_->timer = readQueue->schedule(
        pollInterval, pollInterval,
        [reader = std::move(reader), main = dispatcher->mainQueue(), poller = std::weak_ptr<Poller>(poller_)] {
            auto snapshot = std::make_shared<const LiveSnapshot>(reader());
            main->async([poller, snapshot = std::move(snapshot)]() mutable {
                const auto alive = poller.lock();
                if (alive && alive->feed != nullptr) alive->feed->publish(std::move(snapshot));
            });
        });
}

FlowFeed::~FlowFeed() {
    poller_->feed = nullptr;
    poller_->timer->cancel();
}

FlowFeed& FlowFeed::shared() {
    static FlowFeed* const feed =
        new FlowFeed(filesIn(platform::paths::SharedLocation::system().directory), qtDispatcher());
    return *feed;
}

FlowFeed::Reader FlowFeed::filesIn(std::filesystem::path directory) {
    return [directory = std::move(directory)] { return readLiveFiles(directory); };
}

void FlowFeed::publish(std::shared_ptr<const LiveSnapshot> snapshot) {
    snapshot_ = std::move(snapshot);
    emit snapshotChanged();
}

}  // namespace brackenfold::app
