#include "platform/privileged/unit_query.hpp"

#include <chrono>
#include <string>

#include "platform/privileged/process.hpp"

namespace brackenfold::platform::privileged {
namespace {

constexpr std::chrono::seconds queryTimeout{5};

struct Answer {
    bool answered = false;
    std::string word;
};

// The first line systemctl printed; unanswered when it did not run to an end.
Answer ask(std::string_view question, Daemon daemon) {
    const auto result = runProcess({"systemctl", std::string(question), std::string(unitName(daemon))},
                                   ProcessOptions{.searchPath = true, .captureOutput = true, .timeout = queryTimeout});
    if (result.ending != ProcessResult::Ending::exited) return {};
    std::string word = result.output.substr(0, result.output.find('\n'));
    while (!word.empty() && (word.back() == ' ' || word.back() == '\r' || word.back() == '\t')) word.pop_back();
    return {true, std::move(word)};
}

}  // namespace

UnitEnablement unitEnablement(Daemon daemon) {
    const auto answer = ask("is-enabled", daemon);
    if (!answer.answered) return UnitEnablement::unknown;
    if (answer.word == "enabled" || answer.word == "enabled-runtime") return UnitEnablement::enabled;
    if (answer.word == "disabled") return UnitEnablement::disabled;
    // Older systemctl prints nothing on standard output for a unit it does not
    // know, newer ones "not-found".
    if (answer.word.empty() || answer.word == "not-found") return UnitEnablement::notFound;
    return UnitEnablement::other;
}

UnitActivity unitActivity(Daemon daemon) {
    const auto answer = ask("is-active", daemon);
    if (!answer.answered) return UnitActivity::unknown;
    if (answer.word == "active" || answer.word == "reloading" || answer.word == "refreshing") {
        return UnitActivity::active;
    }
    if (answer.word == "activating") return UnitActivity::activating;
    if (answer.word == "deactivating") return UnitActivity::deactivating;
    if (answer.word == "inactive" || answer.word == "failed") return UnitActivity::inactive;
    return UnitActivity::unknown;
}

}  // namespace brackenfold::platform::privileged
