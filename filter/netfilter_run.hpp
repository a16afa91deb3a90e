#pragma once

#include <iosfwd>

namespace brackenfold::filter {

// The malloc arenas the daemon allows itself (M_ARENA_MAX).
inline constexpr int daemonMallocArenas = 1;

// Filters this machine's connections through netfilter until SIGTERM or
// SIGINT, then stops cleanly (no rule of ours stays behind). Returns the
// program's exit status; when the system lacks the privilege or a facility,
// says what is missing on `err` and returns at once.
int runOnNetfilter(std::ostream& err);

}  // namespace brackenfold::filter
