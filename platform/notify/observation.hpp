#pragma once

#include <string>

#include "platform/notify/notification_center.hpp"

namespace brackenfold::platform::notify {

// One observer registration, held for the life of its owner. Destruction
// removes it first (waiting for a callback still running), so the callback
// never reaches a freed owner.
class Observation {
public:
    Observation(NotificationCenter& center, std::string name, Callback callback, MissedPosts missed)
        : center_(center), id_(center.addObserver(std::move(name), std::move(callback), missed)) {}
    ~Observation() { center_.removeObserver(id_); }
    Observation(const Observation&) = delete;
    Observation& operator=(const Observation&) = delete;

private:
    NotificationCenter& center_;
    ObserverId id_;
};

}  // namespace brackenfold::platform::notify
