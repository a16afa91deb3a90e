#pragma once

// A few threads inside the framework's network namespace that run tasks in
// the order they came, each task on whichever thread is free.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brackenfold::platform::netfilter_filter {

class WorkerPool {
public:
    using Task = std::function<void()>;

    // At most `capacity` tasks wait at once.
    WorkerPool(int namespaceFd, std::string name, unsigned threads, std::size_t capacity);
    // Stops it.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // False when the pool is full or stopped; the task then does not run.
    bool post(Task task);
    // Runs what is waiting, then ends the threads. From one of the pool's
    // own tasks, that thread is left to finish on its own.
    void stop();

private:
    // Shared with the threads, so that a thread left to finish on its own
    // never touches a pool that is gone.
    struct State {
        std::size_t capacity = 0;
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<Task> tasks;
        bool stopping = false;
    };

    static void run(const std::shared_ptr<State>& state);

    const std::shared_ptr<State> state_;
    std::vector<std::thread> threads_;
};

}  // namespace brackenfold::platform::netfilter_filter
