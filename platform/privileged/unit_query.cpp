/*
 * Asks systemctl about a daemon's unit and turns its text into enum values. Enablement and plain
 * activity come from the first line of a one-word answer; the fuller state comes from `systemctl
 * show`, whose KEY=value lines are split into a map and read field by field. Both routes share one
 * table for systemd's activity words. A query that fails yields an unknown or default value
 * instead of an error, and words without a case of their own fall into a catch-all value.
 */
#include "platform/privileged/unit_query.hpp"

#include <charconv>
#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "platform/privileged/process.hpp"

namespace brackenfold::platform::privileged {
namespace {

constexpr std::chrono::seconds queryTimeout{5};

// `answered` tells a systemctl that ran and printed nothing from one that did not finish:
// unitEnablement reads the first as notFound, the second as unknown.
struct Answer {
    bool answered = false;
    std::string word;
};

// Asked whenever a screen shows a service's state: what systemctl says on
// its error output ("Failed to get unit file state ...") the answer says
// too, and must not reach the app's terminal each time.
constexpr ProcessOptions quietQuery{.searchPath = true, .captureOutput = true, .quietErrors = true, .timeout = queryTimeout};

// The first line systemctl printed; unanswered when it did not run to an end.
Answer ask(std::string_view question, Daemon daemon) {
    const auto result = runProcess({"systemctl", std::string(question), std::string(unitName(daemon))}, quietQuery);
    // The exit status is left out on purpose of the test: is-enabled and is-active exit with a
    // nonzero status for a disabled or inactive unit and still print the word wanted here.
    if (result.ending != ProcessResult::Ending::exited) return {};
    std::string word = result.output.substr(0, result.output.find('\n'));
    while (!word.empty() && (word.back() == ' ' || word.back() == '\r' || word.back() == '\t')) word.pop_back();
    return {true, std::move(word)};
}

using netconfig::ServiceState;

// The properties `serviceStateOfProperties` reads.
constexpr std::string_view stateProperties = "LoadState,ActiveState,SubState,Result,ExecMainCode,ExecMainStatus";

// Keys and values are views into `text`, which must outlive the map. A line is split at its first
// '=', so a value may contain more of them; a line without one is skipped, and of a repeated key
// the first value stays.
std::map<std::string_view, std::string_view> propertiesOf(std::string_view text) {
    std::map<std::string_view, std::string_view> properties;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const auto line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        const auto separator = line.find('=');
        if (separator != std::string_view::npos) properties.emplace(line.substr(0, separator), line.substr(separator + 1));
    }
    return properties;
}

// The number must fill the whole text: an empty value, "1x" or one too large for int gives
// nullopt.
std::optional<int> numberOf(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// `sub` matters only while a unit is activating, where "auto-restart" marks the pause before
// systemd tries again. Without it that state reads as starting.
ServiceState::Activity activityOf(std::string_view active, std::string_view sub) {
    using Activity = ServiceState::Activity;
    if (active == "active" || active == "reloading" || active == "refreshing") return Activity::running;
    if (active == "activating") return sub == "auto-restart" ? Activity::restarting : Activity::starting;
    if (active == "deactivating") return Activity::stopping;
    if (active == "inactive") return Activity::stopped;
    if (active == "failed") return Activity::failed;
    return Activity::unknown;
}

// systemd gives the main process's end as a wait(2) code: 1 exited, 2
// killed, 3 dumped core; 0 while it has not ended.
std::optional<ServiceState::Ending> endingOf(std::string_view code, std::string_view status) {
    using Kind = ServiceState::Ending::Kind;
    // Both numbers are needed. Code 2 with status 9 becomes killed by signal 9; code 0, or one
    // that is missing, matches no case below and gives no ending.
    const auto number = numberOf(status);
    if (!number) return std::nullopt;
    const auto kind = numberOf(code);
    if (kind == 1) return ServiceState::Ending{Kind::exited, *number};
    if (kind == 2) return ServiceState::Ending{Kind::killed, *number};
    if (kind == 3) return ServiceState::Ending{Kind::dumpedCore, *number};
    return std::nullopt;
}

ServiceState::Failure failureOf(std::string_view result) {
    using Failure = ServiceState::Failure;
    if (result.empty() || result == "success") return Failure::none;
    if (result == "exit-code") return Failure::exitCode;
    // The two share one failure value; endingOf still keeps killed and dumpedCore apart.
    if (result == "signal" || result == "core-dump") return Failure::signal;
    if (result == "timeout") return Failure::timeout;
    if (result == "start-limit-hit") return Failure::startLimit;
    return Failure::other;
}

}  // namespace

// For example, ActiveState=activating, SubState=auto-restart, Result=exit-code, ExecMainCode=1 and
// ExecMainStatus=3 give restarting, a last ending of exited with 3, and the failure exitCode.
ServiceState serviceStateOfProperties(std::string_view text) {
    const auto properties = propertiesOf(text);
    // A missing property reads as empty text, which the helpers turn into unknown activity, no
    // ending and no failure.
    const auto value = [&](std::string_view key) {
        const auto found = properties.find(key);
        return found == properties.end() ? std::string_view{} : found->second;
    };
    // Tested first because systemd reports a unit it cannot find as inactive, which would
    // otherwise read as stopped.
    if (value("LoadState") == "not-found") return {.activity = ServiceState::Activity::notInstalled};
    return {
        .activity = activityOf(value("ActiveState"), value("SubState")),
        .lastEnding = endingOf(value("ExecMainCode"), value("ExecMainStatus")),
        .failure = failureOf(value("Result")),
    };
}

ServiceState unitServiceState(Daemon daemon) {
    const auto result = runProcess(
        {"systemctl", "show", "--property=" + std::string(stateProperties), std::string(unitName(daemon))}, quietQuery);
    // Unlike the one-word questions, `show` exits with 0 for a stopped unit too, so any other
    // status means the query itself failed.
    if (!result.exitedWith(0)) return {};
    return serviceStateOfProperties(result.output);
}

UnitEnablement unitEnablement(Daemon daemon) {
    const auto answer = ask("is-enabled", daemon);
    if (!answer.answered) return UnitEnablement::unknown;
    if (answer.word == "enabled" || answer.word == "enabled-runtime") return UnitEnablement::enabled;
    if (answer.word == "disabled") return UnitEnablement::disabled;
    // Older systemctl prints nothing on standard output for a unit it does not
    // know, newer ones "not-found".
    if (answer.word.empty() || answer.word == "not-found") return UnitEnablement::notFound;
    // Words such as "static" or "masked" end here.
    return UnitEnablement::other;
}

UnitActivity unitActivity(Daemon daemon) {
    const auto answer = ask("is-active", daemon);
    if (!answer.answered) return UnitActivity::unknown;
    // is-active prints the unit's ActiveState.
    using Activity = ServiceState::Activity;
    // No SubState is at hand, so a unit waiting for its restart comes back as starting; both map
    // to activating anyway.
    switch (activityOf(answer.word, {})) {
        case Activity::running: return UnitActivity::active;
        case Activity::starting:
        case Activity::restarting: return UnitActivity::activating;
        case Activity::stopping: return UnitActivity::deactivating;
        case Activity::stopped:
        // A failed unit counts as inactive here; only unitServiceState tells the two apart.
        case Activity::failed: return UnitActivity::inactive;
        // activityOf does not return notInstalled; it is listed so that the switch names every
        // value it knows and needs no default.
        case Activity::notInstalled:
        case Activity::unknown: break;
    }
    return UnitActivity::unknown;
}

}  // namespace brackenfold::platform::privileged
