#pragma once

#include <iosfwd>

#include "platform/content_filter/scenario.hpp"

namespace brackenfold::filter {

// A demonstration run: the daemon on the simulated framework, driven by
// `scenario` in real time, with this machine's shared directory (or the one
// BRACKENFOLD_SHARED_DIR names), notification centre, system log and the
// threaded dispatcher. Returns once the scenario's stop has completed, after
// writing to `out` what became of each flow.
void runSimulation(const platform::content_filter::Scenario& scenario, std::ostream& out);

}  // namespace brackenfold::filter
