#pragma once

#include <iosfwd>
#include <memory>
#include <string_view>

#include "platform/log/unified_log.hpp"
#include "platform/netfilter_filter/netfilter_framework.hpp"

namespace brackenfold::filter {

// The malloc arenas the daemon allows itself (M_ARENA_MAX).
inline constexpr int daemonMallocArenas = 1;

// The framework the daemon filters through, in the calling thread's network
// namespace, writing its counts of the first packets it held back to
// `logSink` now and then: runOnNetfilter's, and the namespace tests'.
std::shared_ptr<platform::netfilter_filter::NetfilterFramework> makeDaemonFramework(
    std::shared_ptr<platform::log::Sink> logSink, platform::netfilter_filter::NetfilterOptions options = {});

// Filters this machine's connections through netfilter until SIGTERM or
// SIGINT, then stops cleanly (no rule of ours stays behind). Returns the
// program's exit status; when the system lacks the privilege or a facility,
// says what is missing on `err`, after the program's name, and returns at once.
int runOnNetfilter(std::string_view programName, std::ostream& err);

}  // namespace brackenfold::filter
