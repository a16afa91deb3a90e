/*
 * Picks and assembles the settings screen's sentences from the values passed in, reading no file
 * or service and keeping no state. The outcome functions claim success only where their arguments
 * support it, and the status functions return nullopt when there is nothing to tell. Much of the
 * wording is compared letter for letter in settings_logic_test.cpp, so a change of text usually
 * needs a matching change there.
 */
#include "app/settings/settings_logic.hpp"

#include "app/services/live/counted_words.hpp"

namespace brackenfold::app::settings {

// Two of the cases have a fixed sentence and return from inside the switch; only rows leaves it,
// because its answer depends on the number.
std::string historyClearResult(const RemainingHistory& remaining) {
    switch (remaining.kind) {
        case RemainingHistory::Case::missing:
            return "Connection history cleared.";
        case RemainingHistory::Case::unreadable:
            // Counting nothing in a file that cannot be read is not the same
            // as an empty history: say so rather than claim success.
            return "Brackenfold couldn’t read the connection history, so it can’t tell whether it was cleared. "
                   "Try again in a moment.";
        case RemainingHistory::Case::rows:
            break;
    }
    // A readable database without rows reads the same as no database. Past this point noun and
    // verb are both chosen from the same number: 1 gives "1 connection remains", 2 gives "2
    // connections remain".
    if (remaining.rows < 1) return "Connection history cleared.";
    return "History is still clearing — " + counted(remaining.rows, "connection", "connections") + " " +
           std::string(agreeing(remaining.rows, "remains", "remain")) + ". Give it a moment and check again.";
}

std::string historyClearNotPosted() {
    return "Brackenfold couldn’t ask the filter to clear the history, so nothing was cleared. Make sure this "
           "account is in the brackenfold group, then try again.";
}

std::string historyClearRefusal() {
    return "Brackenfold’s filter isn’t running, so nothing is listening to clear the history. Turn the filter on, "
           "then clear.";
}

std::string logsDeletionResult(bool allDeleted, const platform::paths::SharedLocation& shared) {
    // A false here does not prove that deleting failed: a file written again right afterwards
    // looks the same as one that could not be removed. The sentence therefore offers both readings
    // and tells the user how to distinguish them.
    if (allDeleted) return "Diagnostics logs deleted. Brackenfold keeps recording new entries from now on.";
    return "A diagnostics file is still present — usually the filter service writing new entries right after "
           "the delete, in which case the earlier entries are gone. If the size doesn’t drop, the shared folder " +
           shared.directory.string() + " may not be writable by the " + shared.groupName +
           " group on this computer.";
}

std::string retentionSentence(std::int64_t maxAgeDays, std::int64_t maxSizeMb) {
    return "Connection history is kept up to " + std::to_string(maxAgeDays) + " days or " + std::to_string(maxSizeMb) +
           " MB, whichever comes first. Older connections are removed automatically. This limit is fixed in this "
           "version.";
}

std::string historyRowDetail(bool filterRunning) {
    if (filterRunning)
        return "Erase every recorded connection kept on this computer. The filter clears the database in place.";
    return "Turn the filter on to erase the recorded connections — the filter service performs the delete.";
}

// An error passed together with a pending approval is not shown; it appears once needsApproval is
// false. What counts is whether lastError is set, not whether it has text.
std::optional<StatusLine> siteBlockingStatus(bool needsApproval, const std::optional<std::string>& lastError) {
    if (needsApproval)
        return StatusLine{"One more step: approve “Brackenfold” in the administrator authentication dialog (and "
                          "allow it to add a proxy configuration) to start enforcing.",
                          StatusLine::Tone::approval};
    if (lastError) return StatusLine{"Couldn’t start site-blocking: " + *lastError, StatusLine::Tone::problem};
    return std::nullopt;
}

// Same precedence as siteBlockingStatus, but the approval text leaves out the proxy permission,
// which belongs to site-blocking only.
std::optional<StatusLine> namingStatus(bool needsApproval, const std::optional<std::string>& lastError) {
    if (needsApproval)
        return StatusLine{"One more step: approve “Brackenfold” in the administrator authentication dialog to start "
                          "naming.",
                          StatusLine::Tone::approval};
    if (lastError) return StatusLine{"Couldn’t start the naming helper: " + *lastError, StatusLine::Tone::problem};
    return std::nullopt;
}

// Each part falls back by itself, so "2.1" without a build gives "Brackenfold 2.1 · build ?". Only
// an absent value becomes "?"; an empty string is inserted as it is.
std::string versionLine(const std::optional<std::string>& version, const std::optional<std::string>& build) {
    return "Brackenfold " + version.value_or("?") + " · build " + build.value_or("?");
}

}  // namespace brackenfold::app::settings
