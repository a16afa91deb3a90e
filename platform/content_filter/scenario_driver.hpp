#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/code_identity/simulated_code_identity.hpp"
#include "platform/content_filter/scenario.hpp"
#include "platform/content_filter/simulated_framework.hpp"
#include "platform/dispatch/dispatcher.hpp"

namespace brackenfold::platform::content_filter {

// Puts the scenario's processes into the code-identity table.
void registerProcesses(const Scenario& scenario, code_identity::SimulatedCodeIdentity& table);

// Plays a scenario against a simulated framework: each event runs on the
// driver's queue at its time, in file order.
class ScenarioDriver final : public std::enable_shared_from_this<ScenarioDriver> {
public:
    // What the framework cannot do itself: the app's side of the run.
    struct Hooks {
        // Places a rules document as the app does, which also announces it.
        std::function<void(const std::string& document)> replaceRules;
        // Places a rules document the same way, unless there is one already.
        std::function<void(const std::string& document)> placeStartingRules;
        std::function<void(ScenarioNotification)> post;
        // Runs once the provider finished stopping.
        std::function<void()> finished;
    };

    static std::shared_ptr<ScenarioDriver> create(Scenario scenario, std::shared_ptr<SimulatedFramework> framework,
                                                  std::shared_ptr<dispatch::Queue> queue, Hooks hooks);

    // Schedules the first event, the first "at" from now.
    void play();

    // The identifier a named flow was offered under; absent before its offer.
    std::optional<FlowUuid> flowNamed(const std::string& name) const;

private:
    ScenarioDriver(Scenario scenario, std::shared_ptr<SimulatedFramework> framework,
                   std::shared_ptr<dispatch::Queue> queue, Hooks hooks);

    void scheduleEvent(std::size_t index, dispatch::Duration delay);
    void run(const ScenarioStep& step);

    const Scenario scenario_;
    const std::shared_ptr<SimulatedFramework> framework_;
    const std::shared_ptr<dispatch::Queue> queue_;
    const Hooks hooks_;
    mutable std::mutex mutex_;
    std::map<std::string, FlowUuid> flows_;
};

}  // namespace brackenfold::platform::content_filter
