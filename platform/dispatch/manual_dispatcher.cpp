/*
 * Keeps the tasks of all queues in one list and runs them on whichever thread pumps, against a
 * clock that moves only when told to. Queues, timers and delayed tasks all become items with a due
 * time; runOne() picks the earliest one whose lane may run, and runUntilIdle(), advance() and
 * waitFor() are loops around it. Those loops drain what is due before they move the clock to the
 * next deadline, so tasks see their own due time. Tasks run with the mutex released, so they may
 * submit, cancel or pump again.
 */
#include "platform/dispatch/manual_dispatcher.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace brackenfold::platform::dispatch {

using nerit::flow::Instant;

namespace {

// The part of a queue that its waiting tasks share. The running flag blocks a serial lane while
// one of its tasks is on the stack, which matters when that task pumps; a lane that is not serial
// ignores it.
struct Lane {
    std::string label;
    bool serial = true;
    bool running = false;
    bool suspended = false;
};

// Holds its lane strongly, so a task still runs after the last handle to its queue is dropped.
struct Item {
    Instant due;
    std::uint64_t sequence = 0;
    std::shared_ptr<Lane> lane;
    Task task;
};

}  // namespace

struct ManualDispatcher::State {
    explicit State(std::shared_ptr<nerit::flow::ManualClock> manualClock) : clock(std::move(manualClock)) {}

    Instant now() const { return clock->now(); }

    // Never moves back: a task that waited may already have pushed the clock beyond the instant an
    // outer loop aims for.
    void moveClockTo(Instant instant) {
        if (instant > clock->now()) clock->set(instant);
    }

    std::shared_ptr<Lane> makeLane(std::string label, bool serial) {
        auto lane = std::make_shared<Lane>(Lane{.label = std::move(label), .serial = serial});
        const std::lock_guard lock(mutex);
        // Lanes are held weakly here, so those whose queue and tasks are gone are swept out
        // whenever a new one is made.
        std::erase_if(lanes, [](const std::weak_ptr<Lane>& weak) { return weak.expired(); });
        lanes.push_back(lane);
        return lane;
    }

    void enqueue(const std::shared_ptr<Lane>& lane, Instant due, Task task) {
        const std::lock_guard lock(mutex);
        items.push_back(Item{due, nextSequence++, lane, std::move(task)});
    }

    static bool runnable(const Lane& lane) { return !lane.suspended && !(lane.serial && lane.running); }

    // Runs the earliest due task of a queue that may run now.
    bool runOne() {
        std::unique_lock lock(mutex);
        const Instant current = now();
        auto best = items.end();
        for (auto it = items.begin(); it != items.end(); ++it) {
            if (it->due > current || !runnable(*it->lane)) continue;
            // Equal due times fall back to the submission number, which keeps tasks submitted at
            // the same instant in order.
            if (best == items.end() || std::tie(it->due, it->sequence) < std::tie(best->due, best->sequence)) best = it;
        }
        if (best == items.end()) return false;
        Item item = std::move(*best);
        items.erase(best);
        item.lane->running = true;
        lock.unlock();

        // Clears the flag even if the task throws. Being declared after item, it is destroyed
        // first, so the lane is still alive here and the task's captures are destroyed later, with
        // the mutex free.
        struct Release {
            State& state;
            Lane& lane;
            ~Release() {
                const std::lock_guard relock(state.mutex);
                lane.running = false;
            }
        } release{*this, *item.lane};
        item.task();
        return true;
    }

    std::optional<Instant> nextDeadlineAfterNow() {
        const std::lock_guard lock(mutex);
        const Instant current = now();
        std::optional<Instant> next;
        for (const auto& item : items) {
            // Only instants strictly after now are returned, so a loop that moves the clock to the
            // result always makes progress. A blocked lane's overdue task would otherwise hold it
            // at the same instant.
            if (item.due <= current || !runnable(*item.lane)) continue;
            if (!next || item.due < *next) next = item.due;
        }
        return next;
    }

    void setSuspended(std::string_view label, bool suspended) {
        const std::lock_guard lock(mutex);
        for (const auto& weak : lanes) {
            // Applies to every live lane with this label, "main" and "concurrent" included. An
            // unknown label changes nothing, and a lane made later starts unsuspended.
            if (const auto lane = weak.lock(); lane && lane->label == label) lane->suspended = suspended;
        }
    }

    std::shared_ptr<nerit::flow::ManualClock> clock;
    // Guards items, lanes, nextSequence and the lanes' running and suspended flags.
    std::mutex mutex;
    std::vector<Item> items;
    std::vector<std::weak_ptr<Lane>> lanes;
    std::uint64_t nextSequence = 0;
};

namespace {

using State = ManualDispatcher::State;

struct TimerState {
    Task handler;
    Duration interval;
    std::atomic<bool> cancelled = false;
};

// Queues one run of the timer, which queues the next after its handler returns, so runs cannot
// overlap. The next due time counts from the previous due time, not from the clock: first 2s and
// interval 2s give 2s, 4s, 6s even if a run was late. The state is captured weakly because the
// closure is stored inside it.
void arm(const std::weak_ptr<State>& weakState, const std::shared_ptr<Lane>& lane,
         const std::shared_ptr<TimerState>& timer, Instant due) {
    const auto state = weakState.lock();
    if (!state) return;
    state->enqueue(lane, due, [weakState, lane, timer, due] {
        if (timer->cancelled) return;
        timer->handler();
        // Checked again because the handler may have cancelled its own timer.
        if (!timer->cancelled) arm(weakState, lane, timer, due + timer->interval);
    });
}

class ManualTimer final : public Timer {
public:
    explicit ManualTimer(std::shared_ptr<TimerState> state) : state_(std::move(state)) {}
    ~ManualTimer() override { cancel(); }
    ManualTimer(const ManualTimer&) = delete;
    ManualTimer& operator=(const ManualTimer&) = delete;

    // Only sets the flag: the queued run stays in the list until it is due, then returns without
    // calling the handler.
    void cancel() override { state_->cancelled = true; }

private:
    std::shared_ptr<TimerState> state_;
};

class ManualQueue final : public Queue {
public:
    ManualQueue(std::shared_ptr<State> state, std::shared_ptr<Lane> lane)
        : state_(std::move(state)), lane_(std::move(lane)) {}

    const std::string& label() const override { return lane_->label; }
    void async(Task task) override { state_->enqueue(lane_, state_->now(), std::move(task)); }
    void after(Duration delay, Task task) override { state_->enqueue(lane_, state_->now() + delay, std::move(task)); }

    std::unique_ptr<Timer> schedule(Duration first, Duration interval, Task handler) override {
        auto timer = std::make_shared<TimerState>();
        timer->handler = std::move(handler);
        timer->interval = interval;
        arm(state_, lane_, timer, state_->now() + first);
        return std::make_unique<ManualTimer>(timer);
    }

private:
    std::shared_ptr<State> state_;
    std::shared_ptr<Lane> lane_;
};

class ManualCompletion final : public Completion {
public:
    // Weak, so a completion captured by a queued task does not keep alive the state that holds the
    // task.
    explicit ManualCompletion(std::weak_ptr<State> state) : state_(std::move(state)) {}

    void signal() override { signalled_ = true; }

    bool waitFor(Duration timeout) override {
        const auto state = state_.lock();
        if (!state) return signalled_;
        // Fixed once, before any task runs. With a timeout of zero, tasks already due still run,
        // but the clock stays put.
        const Instant deadline = state->now() + timeout;
        while (!signalled_) {
            if (state->runOne()) continue;
            const auto next = state->nextDeadlineAfterNow();
            if (!next || *next > deadline) break;
            state->moveClockTo(*next);
        }
        // A wait that fails uses up its whole timeout in virtual time; one that succeeds leaves
        // the clock where the signal came.
        if (!signalled_) state->moveClockTo(deadline);
        return signalled_;
    }

private:
    std::weak_ptr<State> state_;
    std::atomic<bool> signalled_ = false;
};

}  // namespace

ManualDispatcher::ManualDispatcher(std::shared_ptr<nerit::flow::ManualClock> clock)
    : state_(std::make_shared<State>(std::move(clock))),
      main_(std::make_shared<ManualQueue>(state_, state_->makeLane("main", true))),
      concurrent_(std::make_shared<ManualQueue>(state_, state_->makeLane("concurrent", false))) {}

ManualDispatcher::~ManualDispatcher() {
    // Tasks may own objects whose destructors submit work; destroy them unlocked.
    std::vector<Item> abandoned;
    {
        const std::lock_guard lock(state_->mutex);
        abandoned.swap(state_->items);
    }
}

std::shared_ptr<Queue> ManualDispatcher::makeSerialQueue(std::string label) {
    return std::make_shared<ManualQueue>(state_, state_->makeLane(std::move(label), true));
}

std::shared_ptr<Queue> ManualDispatcher::mainQueue() { return main_; }

void ManualDispatcher::concurrent(Task task) { concurrent_->async(std::move(task)); }

std::shared_ptr<Completion> ManualDispatcher::makeCompletion() { return std::make_shared<ManualCompletion>(state_); }

void ManualDispatcher::runUntilIdle() {
    while (state_->runOne()) {
    }
}

// Steps from deadline to deadline: advancing 5s over a 2s timer stops at 2s and 4s, then ends at
// 5s. A task due exactly at the target still runs.
void ManualDispatcher::advance(Duration by) {
    const Instant target = state_->now() + by;
    for (;;) {
        runUntilIdle();
        const auto next = state_->nextDeadlineAfterNow();
        if (!next || *next > target) break;
        state_->moveClockTo(*next);
    }
    state_->moveClockTo(target);
    runUntilIdle();
}

void ManualDispatcher::suspend(std::string_view label) { state_->setSuspended(label, true); }

void ManualDispatcher::resume(std::string_view label) { state_->setSuspended(label, false); }

}  // namespace brackenfold::platform::dispatch
