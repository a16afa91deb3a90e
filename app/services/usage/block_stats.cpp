/*
 * Supplies the label and length of each window, the identity of a blocked application, and the
 * sentence that tells how much of a window the counts cover.
 */
#include "app/services/usage/block_stats.hpp"

#include <cctype>

#include "app/services/live/counted_words.hpp"

namespace brackenfold::app {

std::string_view windowLabel(BlockStatsWindow window) {
    switch (window) {
        case BlockStatsWindow::hour: return "Last hour";
        case BlockStatsWindow::day: return "Last 24 hours";
        case BlockStatsWindow::week: return "Last 7 days";
    }
    // Reached only for a value outside the enumerators; windowLength falls back to the same day,
    // so label and length still agree.
    return "Last 24 hours";
}

std::chrono::seconds windowLength(BlockStatsWindow window) {
    switch (window) {
        case BlockStatsWindow::hour: return std::chrono::seconds(3'600);
        case BlockStatsWindow::day: return std::chrono::seconds(86'400);
        case BlockStatsWindow::week: return std::chrono::seconds(604'800);
    }
    return std::chrono::seconds(86'400);
}

std::string BlockedApp::id() const { return signingId.empty() ? "name:" + name : "sig:" + signingId; }

std::string BlockStats::coverageNote() const {
    if (!historyAvailable) return "No connection history yet. The filter records connections once it has been running.";
    std::string window = windowLabel;
    // The cast to unsigned char is required: tolower is undefined for negative values other than
    // EOF.
    for (char& c : window) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Zero of zero counts as complete. With 25000 of 30000 the second sentence is used, which
    // admits the gap.
    if (rowsExamined >= rowsMatched) {
        return "Covers " + std::string(agreeing(retired, "the ", "all ")) +
               counted(retired, "connection", "connections") + " that ended in the " + window + ".";
    }
    return "Covers the " + std::to_string(rowsExamined) + " most recent of " + std::to_string(rowsMatched) +
           " connections that ended in the " + window +
           ". Older connections in this window are not included in these counts.";
}

}  // namespace brackenfold::app
