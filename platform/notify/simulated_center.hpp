#pragma once

#include "platform/notify/notification_center.hpp"
#include "platform/notify/observer_registry.hpp"

namespace brackenfold::platform::notify {

// A centre inside one process: a post calls the observers at once, on the
// posting thread. It also counts posts, so tests can see what was posted, and
// can act out a lost watch.
class SimulatedCenter final : public NotificationCenter {
public:
    bool post(std::string_view name) override;
    ObserverId addObserver(std::string name, Callback callback, MissedPosts missed) override;
    void removeObserver(ObserverId id) override;

    // What a real centre does when its watch was lost and found again.
    void missPosts();

    int postCount(std::string_view name) const;

private:
    ObserverRegistry registry_;
    mutable std::mutex mutex_;
    std::map<std::string, int, std::less<>> posts_;
};

}  // namespace brackenfold::platform::notify
