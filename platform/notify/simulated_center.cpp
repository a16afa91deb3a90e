/*
 * Counts each post under `mutex_`, then has the registry call the observers before `post` returns.
 */
#include "platform/notify/simulated_center.hpp"

namespace brackenfold::platform::notify {

bool SimulatedCenter::post(std::string_view name) {
    {
        const std::lock_guard lock(mutex_);
        ++posts_[std::string(name)];
    }
    // Runs after the lock is released, so a callback can call `postCount` or post another name
    // without locking `mutex_` twice.
    registry_.dispatch(name);
    return true;
}

ObserverId SimulatedCenter::addObserver(std::string name, Callback callback, MissedPosts missed) {
    return registry_.add(std::move(name), std::move(callback), missed);
}

void SimulatedCenter::missPosts() { registry_.dispatchMissed(); }

void SimulatedCenter::removeObserver(ObserverId id) { registry_.remove(id); }

int SimulatedCenter::postCount(std::string_view name) const {
    const std::lock_guard lock(mutex_);
    const auto found = posts_.find(name);
    return found == posts_.end() ? 0 : found->second;
}

}  // namespace brackenfold::platform::notify
