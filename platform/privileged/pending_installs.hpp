#pragma once

// Activations that wait for the configuration save that always follows
// them. With an authentication asked for every call of the root helper, an
// activation and its save must go in one call: the extension manager notes
// the activation here, and the save of the same service carries it out
// (install=yes) before it stores and applies the configuration.

#include <mutex>
#include <set>

#include "platform/privileged/daemons.hpp"

namespace brackenfold::platform::privileged {

class PendingInstalls {
public:
    void add(Daemon daemon);
    // Whether an install of `daemon` was waiting; it is not any more.
    bool take(Daemon daemon);

private:
    std::mutex mutex_;
    std::set<Daemon> pending_;
};

}  // namespace brackenfold::platform::privileged
