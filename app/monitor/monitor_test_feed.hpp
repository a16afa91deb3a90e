#pragma once

// For the monitor's tests: a live feed that publishes what the test hands
// it, as the app's feed does (the current snapshot at once, then every
// published one, while the subscriber exists).

#include <QObject>
#include <QPointer>

#include <memory>
#include <utility>
#include <vector>

#include "app/monitor/monitor_view_model.hpp"

namespace brackenfold::app::testing {

class SnapshotFeed {
public:
    MonitorViewModel::FeedSubscription subscription() {
        return [this](QObject& owner, MonitorViewModel::SnapshotHandler handler) {
            handler(current_);
            subscribers_.emplace_back(QPointer<QObject>(&owner), std::move(handler));
        };
    }

    void publish(std::vector<shared::SharedFlow> flows, const SniNames& names = {}) {
        publish(std::make_shared<const LiveSnapshot>(std::move(flows), names));
    }
    void publish(std::shared_ptr<const LiveSnapshot> snapshot) {
        current_ = std::move(snapshot);
        republish();
    }
    // The same snapshot again, as the feed publishes when nothing changed.
    void republish() {
        for (const auto& [owner, handler] : subscribers_) {
            if (owner) handler(current_);
        }
    }

private:
    std::shared_ptr<const LiveSnapshot> current_ = std::make_shared<const LiveSnapshot>();
    std::vector<std::pair<QPointer<QObject>, MonitorViewModel::SnapshotHandler>> subscribers_;
};

}  // namespace brackenfold::app::testing
