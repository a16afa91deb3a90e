#pragma once

#include <functional>
#include <iosfwd>

#include "platform/content_filter/scenario.hpp"
#include "platform/content_filter/scenario_driver.hpp"
#include "platform/notify/notification_center.hpp"
#include "shared/shared_store.hpp"

namespace brackenfold::filter {

// The app's side of a scenario, done on `store` and `center`: rules placed,
// notifications posted; `finished` runs once the provider has stopped.
platform::content_filter::ScenarioDriver::Hooks scenarioHooks(const shared::SharedStore& store,
                                                              platform::notify::NotificationCenter& center,
                                                              std::function<void()> finished);

// A demonstration run: the daemon on the simulated framework, driven by
// `scenario` in real time, with this machine's shared directory (or the one
// BRACKENFOLD_SHARED_DIR names), notification centre, system log and the
// threaded dispatcher. Returns once the scenario's stop has completed, after
// writing to `out` what became of each flow.
void runSimulation(const platform::content_filter::Scenario& scenario, std::ostream& out);

}  // namespace brackenfold::filter
