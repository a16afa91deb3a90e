#pragma once

// Work on queues: labelled serial queues that run one task at a time in order,
// a main queue, concurrent work, timers and delayed one-shots, and a bounded
// wait for work done elsewhere. Callers see only these interfaces; tests drive
// a manual implementation on virtual time, programs a threaded one.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace brackenfold::platform::dispatch {

using Task = std::function<void()>;
using Duration = std::chrono::nanoseconds;

// A repeating timer. Destroying it cancels it.
class Timer {
public:
    virtual ~Timer() = default;
    // No run of the handler starts after this returns; one already running
    // finishes. Safe from any thread, the timer's own handler included.
    virtual void cancel() = 0;
};

class Queue {
public:
    virtual ~Queue() = default;

    virtual const std::string& label() const = 0;
    // Runs `task` after every task submitted before it.
    virtual void async(Task task) = 0;
    // Runs `task` on this queue once `delay` has passed.
    virtual void after(Duration delay, Task task) = 0;
    // Runs `handler` on this queue first after `first`, then every `interval`.
    // Runs never overlap: a run that overruns delays the next one.
    [[nodiscard]] virtual std::unique_ptr<Timer> schedule(Duration first, Duration interval, Task handler) = 0;
};

// A one-time signal that one thread waits for, a bounded time.
class Completion {
public:
    virtual ~Completion() = default;
    virtual void signal() = 0;
    // True when signalled within `timeout`; the signal may still come later.
    virtual bool waitFor(Duration timeout) = 0;
};

// Queues, timers and waits must not outlive the dispatcher that made them.
class Dispatcher {
public:
    virtual ~Dispatcher() = default;

    virtual std::shared_ptr<Queue> makeSerialQueue(std::string label) = 0;
    // A serial queue on a thread of its own, for work that may block for as
    // long as somebody else's file system likes: a task stuck there holds
    // that thread alone, and the dispatcher's end leaves a thread still stuck
    // to itself instead of waiting for it. Where nothing blocks (virtual
    // time, the app's event loop) an ordinary serial queue serves.
    virtual std::shared_ptr<Queue> makeThreadQueue(std::string label) { return makeSerialQueue(std::move(label)); }
    // The program's main run loop.
    virtual std::shared_ptr<Queue> mainQueue() = 0;
    // Work without ordering, possibly in parallel with other work.
    virtual void concurrent(Task task) = 0;
    virtual std::shared_ptr<Completion> makeCompletion() = 0;
};

// The threaded dispatcher every program uses, created on first use.
std::shared_ptr<Dispatcher> systemDispatcher();

// A task that runs `action` on `owner` only while the owner still exists, so
// that queued work and timers never keep their owner alive.
template <class Owner, class Action>
Task weakly(const std::shared_ptr<Owner>& owner, Action action) {
    return [weak = std::weak_ptr<Owner>(owner), action = std::move(action)] {
        if (const auto strong = weak.lock()) action(*strong);
    };
}

}  // namespace brackenfold::platform::dispatch
