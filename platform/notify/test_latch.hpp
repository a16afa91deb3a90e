#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace brackenfold::platform::notify {

// A gate between test threads. Waits are bounded only so that a broken build
// fails instead of hanging; they end as soon as the gate opens.
class Latch {
public:
    void open() {
        const std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

    bool waitOpen(std::chrono::milliseconds bound = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, bound, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

}  // namespace brackenfold::platform::notify
