#pragma once

// One background thread that runs tasks one at a time, in order. The real
// system-facility layers share one, so that privileged changes never overlap
// (one authentication dialog at a time) and a read queued after a change sees
// it.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace brackenfold::platform::privileged {

class SerialWorker {
public:
    SerialWorker();
    // The tasks already queued still run. Waits for them, unless the last
    // owner lets go from inside a task: then the thread finishes on its own.
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    void post(std::function<void()> task);

private:
    // Owned jointly with the thread, which may outlive this object.
    struct Queue {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> tasks;
        bool stopping = false;
    };

    static void run(const std::shared_ptr<Queue>& queue);

    std::shared_ptr<Queue> queue_;
    std::thread thread_;
};

}  // namespace brackenfold::platform::privileged
