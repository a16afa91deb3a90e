/*
 * Builds the sentences that explain a filter service that does not run, from the state systemd
 * reports. Small helpers each return a fragment, and the two public functions join them into a
 * full sentence with a hint where to find the journal. One function speaks about filtering that is
 * already on, the other about an attempt to switch it on. An absent result means there is nothing
 * to explain or no known cause, so callers must handle it.
 */
#include "app/services/firewall/filter_service_text.hpp"

#include "platform/privileged/daemons.hpp"

namespace brackenfold::app {
namespace {

using platform::netconfig::ServiceState;
using Activity = ServiceState::Activity;

// Ends in a space and in mid-sentence; each use has to go on with a verb.
constexpr std::string_view onButNot = "Filtering is on, but the filter service ";

// The daemon's own exit statuses for a system that cannot filter (sysexits).
std::string exitStatusMeaning(int status) {
    // The text opens with its own space so that it can be appended directly; other statuses add
    // nothing and leave the bare number.
    if (status == 69) return " (a system facility it needs is missing)";
    if (status == 77) return " (it did not run as root)";
    return {};
}

// "exited with status 69 (…)": how the service's process ended.
std::optional<std::string> endingClause(const std::optional<ServiceState::Ending>& ending) {
    // The clause has no subject, because callers put "it" or "the last time it" in front.
    if (!ending) return std::nullopt;
    const std::string number = std::to_string(ending->number);
    switch (ending->kind) {
        case ServiceState::Ending::Kind::exited:
            return "exited with status " + number + exitStatusMeaning(ending->number);
        case ServiceState::Ending::Kind::killed:
            return "was killed by signal " + number;
        case ServiceState::Ending::Kind::dumpedCore:
            return "crashed (signal " + number + ")";
    }
    return std::nullopt;
}

std::string whereToLook() {
    return " Details: journalctl -u " + std::string(platform::privileged::unitName(platform::privileged::Daemon::filter));
}

// "it exited with status 69 (…)": why a failed service failed, if known.
std::optional<std::string> failureClause(const ServiceState& state) {
    // Worked out before the switch because the start limit case quotes it too. A service that last
    // exited with 77 gives "… no longer starts it (the last time it exited with status 77 (it did
    // not run as root))".
    const auto ending = endingClause(state.lastEnding);
    switch (state.failure) {
        case ServiceState::Failure::timeout:
            return "it did not get ready in time";
        case ServiceState::Failure::startLimit:
            return "it stopped too often in a row, and systemd no longer starts it" +
                   (ending ? " (the last time it " + *ending + ")" : std::string());
        // These kinds add nothing to the recorded ending, which already names the status or
        // signal.
        case ServiceState::Failure::none:
        case ServiceState::Failure::exitCode:
        case ServiceState::Failure::signal:
        case ServiceState::Failure::other:
            break;
    }
    if (!ending) return std::nullopt;
    return "it " + *ending;
}

std::string failedSentence(const ServiceState& state) {
    const auto clause = failureClause(state);
    if (!clause) return std::string(onButNot) + "failed." + whereToLook();
    return std::string(onButNot) + "failed: " + *clause + "." + whereToLook();
}

}  // namespace

std::optional<std::string> describeFilterServiceProblem(const ServiceState& state) {
    switch (state.activity) {
        case Activity::running:
        case Activity::starting:
            return std::nullopt;
        // Uses the last ending alone and not state.failure; without an ending the sentence still
        // reads whole: "keeps stopping, and systemd starts it again."
        case Activity::restarting: {
            const auto ending = endingClause(state.lastEnding);
            return std::string(onButNot) + "keeps stopping" + (ending ? ": it " + *ending : std::string()) +
                   ", and systemd starts it again." + whereToLook();
        }
        case Activity::stopping:
            return std::string(onButNot) + "is stopping.";
        case Activity::stopped:
            return std::string(onButNot) + "is stopped.";
        case Activity::failed:
            return failedSentence(state);
        case Activity::notInstalled:
            return std::string(onButNot) + "is not installed. Click Enable to install it again.";
        case Activity::unknown:
            break;
    }
    // An unknown state counts as a problem, not as running, so the user is not told that filtering
    // works when nobody confirmed it.
    return "Filtering is on, but systemd did not say whether the filter service runs.";
}

std::optional<std::string> describeFilterStartFailure(const ServiceState& state) {
    // In any other activity the service has not failed, so its state does not explain the error.
    // The caller then falls back on the message of the failed save, as it does when no cause is
    // known.
    if (state.activity != Activity::failed && state.activity != Activity::restarting) return std::nullopt;
    const auto clause = failureClause(state);
    if (!clause) return std::nullopt;
    return "Filtering could not be switched on: the filter service started, but " + *clause + "." + whereToLook();
}

}  // namespace brackenfold::app
