#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/flow/clock.hpp"
#include "platform/dispatch/dispatcher.hpp"

namespace brackenfold::platform::dispatch {

// Runs nothing by itself: the test pumps the queues and moves virtual time on
// a manual clock, so timers and waits are exercised without sleeping. Tasks
// run on the thread that pumps; each serial queue still runs one task at a
// time, also when a task pumps from inside (a bounded wait does).
class ManualDispatcher final : public Dispatcher {
public:
    explicit ManualDispatcher(std::shared_ptr<nerit::flow::ManualClock> clock);
    ~ManualDispatcher() override;
    ManualDispatcher(const ManualDispatcher&) = delete;
    ManualDispatcher& operator=(const ManualDispatcher&) = delete;

    std::shared_ptr<Queue> makeSerialQueue(std::string label) override;
    std::shared_ptr<Queue> mainQueue() override;
    void concurrent(Task task) override;
    // Waiting pumps the queues, moving the clock to each next deadline, until
    // signalled or the clock reaches the timeout.
    std::shared_ptr<Completion> makeCompletion() override;

    // Runs every task that is due now, including tasks those tasks submit.
    void runUntilIdle();
    // Moves the clock forward by `by`, running every task that falls due, at
    // its own deadline, in deadline order.
    void advance(Duration by);
    // A suspended queue keeps its tasks until resumed, like a queue stuck on
    // a hung file system.
    void suspend(std::string_view label);
    void resume(std::string_view label);

    struct State;

private:
    std::shared_ptr<State> state_;
    std::shared_ptr<Queue> main_;
    // Not serial: its tasks are ordered against nothing.
    std::shared_ptr<Queue> concurrent_;
};

}  // namespace brackenfold::platform::dispatch
