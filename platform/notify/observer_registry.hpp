#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/notify/notification_center.hpp"

namespace brackenfold::platform::notify {

// The observers of one centre, and the rule that removal waits for a callback
// of the removed observer that is still running.
class ObserverRegistry {
public:
    ObserverId add(std::string name, Callback callback, MissedPosts missed);
    void remove(ObserverId id);
    // Calls every observer of `name` on the calling thread.
    void dispatch(std::string_view name);
    // Calls once every observer that asked to look again when deliveries may
    // have been lost.
    void dispatchMissed();

private:
    struct Registration;
    void call(const std::vector<std::shared_ptr<Registration>>& registrations);

    std::mutex mutex_;
    std::map<ObserverId, std::shared_ptr<Registration>> registrations_;
    ObserverId nextId_ = 1;
};

}  // namespace brackenfold::platform::notify
