#include "platform/dispatch/asio_dispatcher.hpp"

#include <asio/bind_executor.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace brackenfold::platform::dispatch {

namespace {

// One thread queue's context and thread. Shared with the thread, so a
// thread left behind at the end still has them.
struct ThreadLane {
    asio::io_context context{1};
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work{context.get_executor()};
    std::thread thread;
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
};

}  // namespace

struct AsioDispatcher::Contexts {
    asio::io_context pool;
    asio::io_context main{1};
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> poolWork{pool.get_executor()};
    std::mutex lanesMutex;
    std::vector<std::shared_ptr<ThreadLane>> lanes;
};

namespace {

using Strand = asio::strand<asio::io_context::executor_type>;
using SteadyClock = std::chrono::steady_clock;

struct TimerState {
    TimerState(const Strand& strand, Task task, Duration period)
        : timer(strand), handler(std::move(task)), interval(period) {}

    asio::steady_timer timer;
    Task handler;
    Duration interval;
    SteadyClock::time_point next;
    std::atomic<bool> cancelled = false;
};

// Every wait holds the state, so the timer lives until its last wait is over.
void arm(const std::shared_ptr<TimerState>& state) {
    state->timer.expires_at(state->next);
    state->timer.async_wait([state](const std::error_code& error) {
        if (error || state->cancelled) return;
        state->handler();
        if (state->cancelled) return;
        // Keep the rhythm, but after an overrun fire once, not once per missed beat.
        state->next = std::max(state->next + state->interval, SteadyClock::now());
        arm(state);
    });
}

class StrandTimer final : public Timer {
public:
    StrandTimer(Strand strand, std::shared_ptr<TimerState> state)
        : strand_(std::move(strand)), state_(std::move(state)) {}
    ~StrandTimer() override { cancel(); }
    StrandTimer(const StrandTimer&) = delete;
    StrandTimer& operator=(const StrandTimer&) = delete;

    void cancel() override {
        if (state_->cancelled.exchange(true)) return;
        // The timer object belongs to the strand; only the strand touches it.
        asio::post(strand_, [state = state_] { state->timer.cancel(); });
    }

private:
    Strand strand_;
    std::shared_ptr<TimerState> state_;
};

class StrandQueue final : public Queue {
public:
    StrandQueue(std::string label, Strand strand) : label_(std::move(label)), strand_(std::move(strand)) {}

    const std::string& label() const override { return label_; }

    void async(Task task) override { asio::post(strand_, std::move(task)); }

    void after(Duration delay, Task task) override {
        auto timer = std::make_shared<asio::steady_timer>(strand_, delay);
        timer->async_wait([timer, task = std::move(task)](const std::error_code& error) {
            if (!error) task();
        });
    }

    std::unique_ptr<Timer> schedule(Duration first, Duration interval, Task handler) override {
        auto state = std::make_shared<TimerState>(strand_, std::move(handler), interval);
        state->next = SteadyClock::now() + first;
        asio::post(strand_, [state] {
            if (!state->cancelled) arm(state);
        });
        return std::make_unique<StrandTimer>(strand_, std::move(state));
    }

private:
    std::string label_;
    Strand strand_;
};

class ConditionCompletion final : public Completion {
public:
    void signal() override {
        // Notified under the lock: a waiter that returns may destroy this at once.
        const std::lock_guard lock(mutex_);
        signalled_ = true;
        changed_.notify_all();
    }

    bool waitFor(Duration timeout) override {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [this] { return signalled_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool signalled_ = false;
};

}  // namespace

AsioDispatcher::AsioDispatcher(unsigned workerThreads)
    : contexts_(std::make_shared<Contexts>()),
      main_(std::make_shared<StrandQueue>("main", asio::make_strand(contexts_->main.get_executor()))) {
    for (unsigned i = 0; i < std::max(1u, workerThreads); ++i) {
        // Each worker keeps the contexts alive, so a worker that ends up running
        // this destructor itself can still return through the pool safely.
        workers_.emplace_back([contexts = contexts_] { contexts->pool.run(); });
    }
}

AsioDispatcher::~AsioDispatcher() {
    contexts_->poolWork.reset();
    contexts_->pool.stop();
    contexts_->main.stop();
    std::vector<std::shared_ptr<ThreadLane>> lanes;
    {
        const std::lock_guard lock(contexts_->lanesMutex);
        lanes.swap(contexts_->lanes);
    }
    for (const auto& lane : lanes) {
        lane->work.reset();
        lane->context.stop();
    }
    // A task stuck in the system (a file system that never answers) would
    // keep the program from ending: one grace for all, then it is left.
    const auto deadline = std::chrono::steady_clock::now() + threadQueueGrace;
    for (const auto& lane : lanes) {
        std::unique_lock lock(lane->mutex);
        const bool finished = lane->ended.wait_until(lock, deadline, [&] { return lane->done; });
        lock.unlock();
        if (finished && lane->thread.get_id() != std::this_thread::get_id()) {
            lane->thread.join();
        } else {
            lane->thread.detach();
        }
    }
    for (auto& worker : workers_) {
        if (worker.get_id() == std::this_thread::get_id()) {
            worker.detach();
        } else {
            worker.join();
        }
    }
}

std::shared_ptr<Queue> AsioDispatcher::makeSerialQueue(std::string label) {
    return std::make_shared<StrandQueue>(std::move(label), asio::make_strand(contexts_->pool.get_executor()));
}

std::shared_ptr<Queue> AsioDispatcher::makeThreadQueue(std::string label) {
    auto lane = std::make_shared<ThreadLane>();
    lane->thread = std::thread([lane] {
        lane->context.run();
        // Notified under the lock: the destructor may join at once.
        const std::lock_guard lock(lane->mutex);
        lane->done = true;
        lane->ended.notify_all();
    });
    auto queue = std::make_shared<StrandQueue>(std::move(label), asio::make_strand(lane->context.get_executor()));
    const std::lock_guard lock(contexts_->lanesMutex);
    contexts_->lanes.push_back(std::move(lane));
    return queue;
}

std::shared_ptr<Queue> AsioDispatcher::mainQueue() { return main_; }

void AsioDispatcher::concurrent(Task task) { asio::post(contexts_->pool, std::move(task)); }

std::shared_ptr<Completion> AsioDispatcher::makeCompletion() { return std::make_shared<ConditionCompletion>(); }

void AsioDispatcher::runMain() {
    auto work = asio::make_work_guard(contexts_->main);
    contexts_->main.run();
}

void AsioDispatcher::stopMain() { contexts_->main.stop(); }

}  // namespace brackenfold::platform::dispatch
