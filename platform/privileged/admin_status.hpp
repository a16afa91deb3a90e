#pragma once

// How the root helper ends, as its exit status. pkexec passes the status on
// and uses 126 and 127 for itself, so the helper never does.

namespace brackenfold::platform::privileged {

enum class AdminStatus : int {
    succeeded = 0,
    // The words are not in the vocabulary; nothing was done.
    refused = 64,
    // The app's copies lie in a directory other accounts can change.
    untrustedSource = 65,
    // The app's copy of a program, its version file or its unit is missing.
    sourceMissing = 66,
    // The service of the configuration has not been installed by an activation.
    notInstalled = 67,
    // systemctl failed.
    serviceFailed = 69,
    // Starting a proxy whose configuration is missing or not enabled.
    configurationDisabled = 71,
    // A system directory to write is a link or can be changed by other accounts.
    untrustedTarget = 73,
    // Writing a file failed.
    storageFailed = 74,
    // Not running as root.
    notPrivileged = 77,
};

}  // namespace brackenfold::platform::privileged
