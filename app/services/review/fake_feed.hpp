#pragma once

// For tests: a live feed that publishes what the test hands it, with the
// subscription rules of the app's feed (the current snapshot at once, then
// every published one, while the subscriber exists).

#include <QObject>
#include <QPointer>

#include <utility>
#include <vector>

#include "app/services/review/feed_subscription.hpp"

namespace brackenfold::app::testing {

class FakeFeed {
public:
    FeedSubscription subscription() {
        return [this](QObject& owner, SnapshotHandler handler) {
            ++subscriptions;
            handler(current_);
            subscribers_.emplace_back(QPointer<QObject>(&owner), std::move(handler));
        };
    }

    void publish(std::vector<shared::SharedFlow> flows) {
        current_ = LiveSnapshot(std::move(flows), {});
        for (const auto& [owner, handler] : subscribers_) {
            if (owner) handler(current_);
        }
    }

    int subscriptions = 0;

private:
    LiveSnapshot current_;
    std::vector<std::pair<QPointer<QObject>, SnapshotHandler>> subscribers_;
};

inline shared::SharedFlow liveFlow(std::uint64_t id, std::string process, std::optional<std::string> signingId,
                                   std::optional<std::string> host, std::string ip, std::uint16_t port,
                                   std::string state) {
    shared::SharedFlow flow;
    flow.id = id;
    flow.processName = std::move(process);
    flow.signingId = std::move(signingId);
    flow.host = std::move(host);
    flow.ip = std::move(ip);
    flow.port = port;
    flow.proto = "tcp";
    flow.state = std::move(state);
    return flow;
}

}  // namespace brackenfold::app::testing
