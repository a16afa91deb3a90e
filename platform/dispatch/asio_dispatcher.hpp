#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/dispatcher.hpp"

namespace brackenfold::platform::dispatch {

// Serial queues are strands over a small pool of worker threads; timers are
// steady-clock timers bound to their queue's strand, so a handler never runs
// beside another task of its queue or beside itself. The main queue runs only
// inside runMain(), on the thread that calls it (a daemon's main thread).
// A thread queue runs on a thread of its own; at the end a thread still busy
// after `threadQueueGrace` is left behind with what it needs.
class AsioDispatcher final : public Dispatcher {
public:
    explicit AsioDispatcher(unsigned workerThreads);
    ~AsioDispatcher() override;
    AsioDispatcher(const AsioDispatcher&) = delete;
    AsioDispatcher& operator=(const AsioDispatcher&) = delete;

    static constexpr std::chrono::seconds threadQueueGrace{1};

    std::shared_ptr<Queue> makeSerialQueue(std::string label) override;
    std::shared_ptr<Queue> makeThreadQueue(std::string label) override;
    std::shared_ptr<Queue> mainQueue() override;
    void concurrent(Task task) override;
    std::shared_ptr<Completion> makeCompletion() override;

    // Runs main-queue tasks on the calling thread until stopMain(); once.
    void runMain();
    void stopMain();

    struct Contexts;

private:
    std::shared_ptr<Contexts> contexts_;
    std::shared_ptr<Queue> main_;
    std::vector<std::thread> workers_;
};

}  // namespace brackenfold::platform::dispatch
