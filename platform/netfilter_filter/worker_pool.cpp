/*
 * Runs posted tasks on threads that share one queue, guarded by the mutex in `State`. `post` adds
 * a task and wakes one thread; `stop` sets the flag and wakes them all, and they empty the queue
 * before they end.
 */
#include "platform/netfilter_filter/worker_pool.hpp"

#include "platform/netfilter_filter/network_namespace.hpp"

namespace brackenfold::platform::netfilter_filter {

WorkerPool::WorkerPool(int namespaceFd, std::string name, unsigned threads, std::size_t capacity)
    : state_(std::make_shared<State>()) {
    state_->capacity = capacity;
    for (unsigned i = 0; i < threads; ++i) {
        // Copies the shared pointer, not `this`, so a detached thread keeps the state alive.
        threads_.push_back(threadInNamespace(namespaceFd, name, [state = state_] { run(state); }));
    }
}

WorkerPool::~WorkerPool() { stop(); }

bool WorkerPool::post(Task task) {
    {
        const std::lock_guard lock(state_->mutex);
        if (state_->stopping || state_->tasks.size() >= state_->capacity) return false;
        state_->tasks.push_back(std::move(task));
    }
    state_->wake.notify_one();
    return true;
}

void WorkerPool::stop() {
    {
        const std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_all();
    for (auto& thread : threads_) {
        if (!thread.joinable()) continue;
        // A thread that joined itself would wait forever.
        if (thread.get_id() == std::this_thread::get_id()) {
            thread.detach();
        } else {
            thread.join();
        }
    }
}

void WorkerPool::run(const std::shared_ptr<State>& state) {
    while (true) {
        Task task;
        {
            std::unique_lock lock(state->mutex);
            state->wake.wait(lock, [&] { return state->stopping || !state->tasks.empty(); });
            // Past the wait, an empty queue means the pool is stopping; tasks still waiting are
            // run first.
            if (state->tasks.empty()) return;
            task = std::move(state->tasks.front());
            state->tasks.pop_front();
        }
        // Run without the lock, so a task may itself call `post` or `stop`.
        task();
    }
}

}  // namespace brackenfold::platform::netfilter_filter
