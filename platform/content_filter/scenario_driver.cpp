/*
 * Plays a parsed scenario by turning its timed events into calls on the simulated framework and on
 * the hooks that stand for the app. The events form a chain on the driver's queue: each one runs
 * its step and then schedules its successor. Flow names live in a map filled when a flow is
 * offered, so later statistics and close steps can find the identifier the framework gave out.
 */
#include "platform/content_filter/scenario_driver.hpp"

#include <utility>

#include "core/flow/overloaded.hpp"

namespace brackenfold::platform::content_filter {

void registerProcesses(const Scenario& scenario, code_identity::SimulatedCodeIdentity& table) {
    for (const auto& process : scenario.processes) table.add(process);
}

std::shared_ptr<ScenarioDriver> ScenarioDriver::create(Scenario scenario, std::shared_ptr<SimulatedFramework> framework,
                                                       std::shared_ptr<dispatch::Queue> queue, Hooks hooks) {
    return std::shared_ptr<ScenarioDriver>(
        new ScenarioDriver(std::move(scenario), std::move(framework), std::move(queue), std::move(hooks)));
}

ScenarioDriver::ScenarioDriver(Scenario scenario, std::shared_ptr<SimulatedFramework> framework,
                               std::shared_ptr<dispatch::Queue> queue, Hooks hooks)
    : scenario_(std::move(scenario)),
      framework_(std::move(framework)),
      queue_(std::move(queue)),
      hooks_(std::move(hooks)) {}

void ScenarioDriver::play() {
    // Armed before the first event is scheduled, so the failure is already waiting when a start
    // step makes the provider apply its settings.
    if (scenario_.settingsError) framework_->failNextSettings({.localizedDescription = *scenario_.settingsError});
    if (!scenario_.events.empty()) scheduleEvent(0, scenario_.events.front().at);
}

// The delay counts from the previous event, not from the start of the play: events at 0.5, 0.5 and
// 1.5 seconds follow each other after 0 and then 1 second. The queued work holds the driver
// weakly, so its owner must keep it alive for the chain to go on.
void ScenarioDriver::scheduleEvent(std::size_t index, dispatch::Duration delay) {
    // One event at a time, each scheduled by the one before: events of the
    // same instant keep their file order.
    queue_->after(delay, dispatch::weakly(shared_from_this(), [index](ScenarioDriver& driver) {
        const auto& events = driver.scenario_.events;
        driver.run(events[index].step);
        if (index + 1 < events.size()) driver.scheduleEvent(index + 1, events[index + 1].at - events[index].at);
    }));
}

std::optional<FlowUuid> ScenarioDriver::flowNamed(const std::string& name) const {
    const std::lock_guard lock(mutex_);
    const auto found = flows_.find(name);
    if (found == flows_.end()) return std::nullopt;
    return found->second;
}

void ScenarioDriver::run(const ScenarioStep& step) {
    std::visit(nerit::Overloaded{
                   [&](const scenario_step::Start&) { framework_->start(); },
                   [&](const scenario_step::OfferFlow& offer) {
                       FilterFlow flow = offer.flow;
                       // The scenario is const, so the step's flow is copied before it gets its
                       // identifier. A scenario played twice would thus offer fresh identifiers.
                       flow.identifier = framework_->nextFlowIdentifier();
                       {
                           const std::lock_guard lock(mutex_);
                           // Recorded before the offer, so the name resolves as soon as the
                           // framework knows the flow. A name offered again points to its newest
                           // flow.
                           flows_.insert_or_assign(offer.name, flow.identifier);
                       }
                       framework_->offerFlow(std::move(flow));
                   },
                   [&](const scenario_step::Statistics& report) {
                       // The dereference needs a name that an earlier event offered. `flowNamed`
                       // takes the mutex itself, so it must not be held here.
                       framework_->reportStatistics(*flowNamed(report.flow), report.bytesIn, report.bytesOut);
                   },
                   [&](const scenario_step::Close& report) {
                       framework_->reportClosed(*flowNamed(report.flow), report.bytesIn, report.bytesOut);
                   },
                   [&](const scenario_step::ReplaceRules& rules) {
                       // Hooks are optional: calling an empty std::function would throw, so an
                       // unset one turns its step into a no-op.
                       if (hooks_.replaceRules) hooks_.replaceRules(rules.document);
                   },
                   [&](const scenario_step::StartingRules& rules) {
                       if (hooks_.placeStartingRules) hooks_.placeStartingRules(rules.document);
                   },
                   [&](const scenario_step::Post& post) {
                       if (hooks_.post) hooks_.post(post.notification);
                   },
                   [&](const scenario_step::Stop& stop) { framework_->stop(stop.reason, hooks_.finished); },
               },
               step);
}

}  // namespace brackenfold::platform::content_filter
