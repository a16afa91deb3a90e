#pragma once

#include <iosfwd>

namespace brackenfold::proxy {

// Relays the browsers' port-443 flows of this machine through netfilter until
// SIGTERM or SIGINT, then stops cleanly (nothing of ours keeps diverting
// traffic). Returns the program's exit status; when the system lacks the
// privilege or a facility, says what is missing on `err` and returns.
int runOnSystem(std::ostream& err);

}  // namespace brackenfold::proxy
