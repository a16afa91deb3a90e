#pragma once

// For the history model's tests and renderings: a dispatcher whose
// background work waits until the test runs it, in any order (or, for a
// rendering, runs at once), and whose main queue runs at once on the
// caller's thread.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/dispatcher.hpp"

namespace brackenfold::app::testing {

class HeldDispatcher final : public platform::dispatch::Dispatcher {
public:
    explicit HeldDispatcher(bool runsAtOnce = false) : runsAtOnce_(runsAtOnce) {}

    std::shared_ptr<platform::dispatch::Queue> makeSerialQueue(std::string) override { return main_; }
    std::shared_ptr<platform::dispatch::Queue> mainQueue() override { return main_; }
    void concurrent(platform::dispatch::Task task) override {
        if (runsAtOnce_) return task();
        held_.push_back(std::move(task));
    }
    std::shared_ptr<platform::dispatch::Completion> makeCompletion() override { return nullptr; }

    std::size_t heldCount() const { return held_.size(); }
    // Runs the background task started `index`-th among those still held.
    void run(std::size_t index) {
        auto task = std::move(held_.at(index));
        held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(index));
        task();
    }
    // Runs every held task, oldest first, and what they start.
    void runAll() {
        while (!held_.empty()) run(0);
    }

private:
    class Immediate final : public platform::dispatch::Queue {
    public:
        const std::string& label() const override { return label_; }
        void async(platform::dispatch::Task task) override { task(); }
        void after(platform::dispatch::Duration, platform::dispatch::Task task) override { task(); }
        std::unique_ptr<platform::dispatch::Timer> schedule(platform::dispatch::Duration, platform::dispatch::Duration,
                                                            platform::dispatch::Task) override {
            return nullptr;
        }

    private:
        std::string label_ = "main";
    };

    bool runsAtOnce_;
    std::shared_ptr<platform::dispatch::Queue> main_ = std::make_shared<Immediate>();
    std::vector<platform::dispatch::Task> held_;
};

}  // namespace brackenfold::app::testing
