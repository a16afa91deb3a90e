#pragma once

// Runs a system program (never through a shell) inside a network namespace
// and collects what it said.

#include <string>
#include <vector>

namespace brackenfold::platform::netfilter_filter {

struct CommandResult {
    // -1 when it could not be started, did not finish in time or was killed.
    int exitStatus = -1;
    std::string output;
    std::string errors;

    bool succeeded() const { return exitStatus == 0; }
};

// `arguments[0]` is an absolute path. The program gets a fixed environment
// (no locale, a system PATH) and /dev/null as input; it is killed after
// `timeoutSeconds`.
CommandResult runCommand(const std::vector<std::string>& arguments, int namespaceFd, int timeoutSeconds = 15);

}  // namespace brackenfold::platform::netfilter_filter
