#pragma once

// The app's way to the root helper: pkexec runs it with the words of one
// command, and its exit status becomes an outcome. pkexec is looked up on the
// app's PATH; it asks the user to authenticate when the system's policy wants
// that.

#include <string>
#include <string_view>

#include "platform/privileged/admin_command.hpp"
#include "platform/privileged/installation.hpp"

namespace brackenfold::platform::privileged {

enum class AdminOutcome {
    succeeded,
    // pkexec's 126: the user dismissed the authentication.
    dismissed,
    // pkexec's 127: not authorised, or no authentication could be obtained.
    notAuthorized,
    // The helper's own statuses (AdminStatus).
    refused,
    untrustedSource,
    sourceMissing,
    notInstalled,
    serviceFailed,
    configurationDisabled,
    untrustedTarget,
    storageFailed,
    notPrivileged,
    // pkexec or the helper is not there to run.
    unavailable,
    // Any other status, or the helper was killed.
    failed,
};

// A sentence for people on what happened.
// Advice to reinstall names how this copy was installed.
std::string describe(AdminOutcome outcome);

// The outcome of an exit status of pkexec.
AdminOutcome outcomeOfExitStatus(int status);

class AdminClient {
public:
    explicit AdminClient(Installation installation) : installation_(std::move(installation)) {}

    // Runs `pkexec <helper> <words>` and waits, possibly for the user, so
    // never on a thread that must stay responsive. A command the helper would
    // refuse is refused here, without asking anyone to authenticate.
    AdminOutcome run(const AdminCommand& command) const;

private:
    Installation installation_;
};

}  // namespace brackenfold::platform::privileged
