#pragma once

#include <iosfwd>
#include <string_view>

namespace brackenfold::filter {

// The malloc arenas the daemon allows itself (M_ARENA_MAX).
inline constexpr int daemonMallocArenas = 1;

// Filters this machine's connections through netfilter until SIGTERM or
// SIGINT, then stops cleanly (no rule of ours stays behind). Returns the
// program's exit status; when the system lacks the privilege or a facility,
// says what is missing on `err`, after the program's name, and returns at once.
int runOnNetfilter(std::string_view programName, std::ostream& err);

}  // namespace brackenfold::filter
