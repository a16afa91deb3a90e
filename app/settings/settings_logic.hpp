#pragma once

// The sentences of the settings screen that depend on what happened or on
// how a service stands: the outcome of a history clear and of a log
// deletion, the retention limits, the status line under the site-blocking
// and naming switches, the history row's wording per filter status, and the
// version line. Pure functions; numbers are plain decimal digits.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/paths/shared_location.hpp"

namespace brackenfold::app::settings {

// What was found of the history database once a clear had time to run.
struct RemainingHistory {
    enum class Case {
        // No database file: nothing is recorded, so nothing is left.
        missing,
        // A file is there but cannot be opened or read, so nobody can tell.
        unreadable,
        rows,
    };
    Case kind = Case::missing;
    std::int64_t rows = 0;

    static RemainingHistory counted(std::int64_t rows) { return {Case::rows, rows}; }
    friend bool operator==(const RemainingHistory&, const RemainingHistory&) = default;
};

std::string historyClearResult(const RemainingHistory& remaining);
// Shown instead of posting when the filter does not run.
std::string historyClearRefusal();
// Shown when the request to clear could not be posted: no clear was asked
// for, so there is nothing to wait for.
std::string historyClearNotPosted();
// `shared`: where the log files are and who may write there, named in the
// failure sentence.
std::string logsDeletionResult(bool allDeleted, const platform::paths::SharedLocation& shared);
std::string retentionSentence(std::int64_t maxAgeDays, std::int64_t maxSizeMb);

// The history row's explanation: whether the filter runs decides both the
// text and whether the row's button may be pressed.
std::string historyRowDetail(bool filterRunning);

// The line under a switch, and whether it asks the user to act (drawn in the
// accent colour) or reports a problem.
struct StatusLine {
    enum class Tone { approval, problem };
    std::string text;
    Tone tone = Tone::problem;
    friend bool operator==(const StatusLine&, const StatusLine&) = default;
};

// An approval the system waits for comes first, then the last error. A
// switch the user turned off says so itself and needs no line.
std::optional<StatusLine> siteBlockingStatus(bool needsApproval, const std::optional<std::string>& lastError);
std::optional<StatusLine> namingStatus(bool needsApproval, const std::optional<std::string>& lastError);

// "Brackenfold 2.1 · build 57", with "?" for a part the install does not say.
std::string versionLine(const std::optional<std::string>& version, const std::optional<std::string>& build);

}  // namespace brackenfold::app::settings
