#include "platform/privileged/serial_worker.hpp"

namespace brackenfold::platform::privileged {

SerialWorker::SerialWorker() : queue_(std::make_shared<Queue>()), thread_([queue = queue_] { run(queue); }) {}

SerialWorker::~SerialWorker() {
    {
        const std::lock_guard lock(queue_->mutex);
        queue_->stopping = true;
    }
    queue_->wake.notify_one();
    // A task may hold the last owner of this worker; a thread cannot join itself.
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
    } else {
        thread_.join();
    }
}

void SerialWorker::post(std::function<void()> task) {
    // The task may hold the last owner of this worker and run before this
    // returns; the queue must outlive the notification all the same.
    const auto queue = queue_;
    {
        const std::lock_guard lock(queue->mutex);
        queue->tasks.push_back(std::move(task));
    }
    queue->wake.notify_one();
}

void SerialWorker::run(const std::shared_ptr<Queue>& queue) {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(queue->mutex);
            queue->wake.wait(lock, [&] { return queue->stopping || !queue->tasks.empty(); });
            if (queue->tasks.empty()) return;
            task = std::move(queue->tasks.front());
            queue->tasks.pop_front();
        }
        task();
    }
}

}  // namespace brackenfold::platform::privileged
