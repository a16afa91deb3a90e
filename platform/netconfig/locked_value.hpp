#pragma once

#include <mutex>
#include <utility>

namespace brackenfold::platform::netconfig {

// A value read and written from several threads: a configuration's fields are
// set on the caller's thread and replaced by loads that complete elsewhere.
template <class Value>
class LockedValue {
public:
    Value get() const {
        const std::lock_guard lock(mutex_);
        return value_;
    }
    void set(Value value) {
        const std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }
    template <class Change>
    void update(Change change) {
        const std::lock_guard lock(mutex_);
        change(value_);
    }

private:
    mutable std::mutex mutex_;
    Value value_{};
};

}  // namespace brackenfold::platform::netconfig
