/*
 * Carries one administrator command from the app to the root helper and turns the way it ended
 * into an AdminOutcome. AdminClient::run encodes the command as words, parses those words back as
 * a check, and makes sure the helper is executable; only then does it start pkexec. A normal exit
 * goes through outcomeOfExitStatus, while the other endings are mapped in run itself. describe is
 * a separate last step that a caller applies to the outcome to get a sentence to show.
 */
#include "platform/privileged/admin_client.hpp"

#include <unistd.h>

#include "platform/bundle/install_kind.hpp"
#include "platform/privileged/admin_status.hpp"
#include "platform/privileged/process.hpp"

namespace brackenfold::platform::privileged {
namespace {

constexpr int pkexecDismissed = 126;
constexpr int pkexecNotAuthorized = 127;

}  // namespace

std::string describe(AdminOutcome outcome) {
    // Ends the two messages about files Brackenfold carries itself, and depends on how the running
    // copy was installed.
    const std::string reinstall(bundle::reinstallAdvice(bundle::runningInstallKind()));
    switch (outcome) {
        case AdminOutcome::succeeded: return "The change was made.";
        case AdminOutcome::dismissed: return "The administrator authentication was dismissed; nothing was changed.";
        case AdminOutcome::notAuthorized:
            return "Administrator authorization was refused or could not be obtained; nothing was changed.";
        case AdminOutcome::refused: return "Brackenfold’s system helper refused the request as invalid.";
        case AdminOutcome::untrustedSource:
            return "Brackenfold’s own copies of its services are in a directory that other accounts can change. " +
                   reinstall;
        case AdminOutcome::sourceMissing:
            return "A program, version file or unit file that Brackenfold carries for its services is missing. " +
                   reinstall;
        case AdminOutcome::notInstalled:
            return "The service of this configuration is not installed. Click Enable to install it.";
        case AdminOutcome::serviceFailed:
            return "systemd could not switch Brackenfold’s service; the system journal says why.";
        case AdminOutcome::configurationDisabled: return "The configuration is not saved as enabled.";
        case AdminOutcome::untrustedTarget:
            return "A system directory that Brackenfold writes to is a link or can be changed by other accounts.";
        case AdminOutcome::storageFailed: return "Brackenfold’s system files could not be written.";
        case AdminOutcome::notPrivileged: return "Brackenfold’s system helper did not run with administrator rights.";
        case AdminOutcome::unavailable: return "pkexec or Brackenfold’s system helper is not installed.";
        // Shares the sentence after the switch, which also answers for a value that matches no
        // case.
        case AdminOutcome::failed: break;
    }
    return "Brackenfold’s system helper ended unexpectedly.";
}

AdminOutcome outcomeOfExitStatus(int status) {
    // pkexec's own two codes are taken out first, so the switch below only has to deal with the
    // helper's statuses.
    if (status == pkexecDismissed) return AdminOutcome::dismissed;
    if (status == pkexecNotAuthorized) return AdminOutcome::notAuthorized;
    // The number may match no enumerator. It then falls past every case to failed, as 1 or 68
    // does.
    switch (static_cast<AdminStatus>(status)) {
        case AdminStatus::succeeded: return AdminOutcome::succeeded;
        case AdminStatus::refused: return AdminOutcome::refused;
        case AdminStatus::untrustedSource: return AdminOutcome::untrustedSource;
        case AdminStatus::sourceMissing: return AdminOutcome::sourceMissing;
        case AdminStatus::notInstalled: return AdminOutcome::notInstalled;
        case AdminStatus::serviceFailed: return AdminOutcome::serviceFailed;
        case AdminStatus::configurationDisabled: return AdminOutcome::configurationDisabled;
        case AdminStatus::untrustedTarget: return AdminOutcome::untrustedTarget;
        case AdminStatus::storageFailed: return AdminOutcome::storageFailed;
        case AdminStatus::notPrivileged: return AdminOutcome::notPrivileged;
    }
    return AdminOutcome::failed;
}

AdminOutcome AdminClient::run(const AdminCommand& command) const {
    const auto words = adminArguments(command);
    // The views point into the strings of words, so words must stay alive and unchanged while they
    // are in use.
    const std::vector<std::string_view> views(words.begin(), words.end());
    // Only whether parsing succeeds matters here; the parsed command is dropped. An enabled
    // SaveFilter without a provider configuration, for example, encodes without complaint but is
    // stopped at this point.
    if (!parseAdminArguments(views, installation_.appBundleIdentifier)) return AdminOutcome::refused;
    // pkexec reports a missing program as 127, which reads as a refused
    // authorisation; say what really is wrong instead.
    if (::access(installation_.adminProgram.c_str(), X_OK) != 0) return AdminOutcome::unavailable;

    std::vector<std::string> arguments{"pkexec", installation_.adminProgram.string()};
    // Each word stays an element of its own, so a description with spaces is still one argument.
    arguments.insert(arguments.end(), words.begin(), words.end());
    const auto result = runProcess(arguments, ProcessOptions{.searchPath = true, .inheritInput = true});
    // Only a process that exited has a status to translate. As the helper was checked above,
    // notStarted is put down to pkexec. After a signal or a timeout it is unknown how far the
    // helper got, so the outcome is failed, whose sentence does not claim that nothing was
    // changed.
    switch (result.ending) {
        case ProcessResult::Ending::exited: return outcomeOfExitStatus(result.exitStatus);
        case ProcessResult::Ending::notStarted: return AdminOutcome::unavailable;
        case ProcessResult::Ending::signalled:
        case ProcessResult::Ending::timedOut: break;
    }
    return AdminOutcome::failed;
}

}  // namespace brackenfold::platform::privileged
