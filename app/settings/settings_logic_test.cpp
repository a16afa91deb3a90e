/*
 * Pins the settings sentences by comparing whole strings, so rewording one of those covered means
 * editing it here as well. The functions need nothing but their arguments, so literals are enough
 * and no service or file is set up. Where there are many inputs they form a table, and each row's
 * why text is printed when that row fails. The rows concentrate on the places where a sentence
 * changes: none, one or many rows, approval against error, and values that are absent.
 */
#include "app/settings/settings_logic.hpp"

#include <gtest/gtest.h>

namespace brackenfold::app::settings {
namespace {

// The empty braces in the first row give a default RemainingHistory, with kind missing. The row
// with counted(0) expects the same sentence but gets there another way, through the check for
// fewer than one row.
TEST(SettingsLogic, HistoryClearResult) {
    const struct {
        const char* why;
        RemainingHistory remaining;
        std::string sentence;
    } cases[] = {
        {"no database file: nothing recorded, so cleared", {}, "Connection history cleared."},
        {"an unreadable file is not a cleared one", {RemainingHistory::Case::unreadable, 0},
         "Brackenfold couldn’t read the connection history, so it can’t tell whether it was cleared. Try again in "
         "a moment."},
        {"no rows left", RemainingHistory::counted(0), "Connection history cleared."},
        {"one row: singular noun, the verb stays", RemainingHistory::counted(1),
         "History is still clearing — 1 connection remains. Give it a moment and check again."},
        {"two rows", RemainingHistory::counted(2),
         "History is still clearing — 2 connections remain. Give it a moment and check again."},
        {"no grouping separators", RemainingHistory::counted(12345),
         "History is still clearing — 12345 connections remain. Give it a moment and check again."},
    };
    // EXPECT_EQ lets the loop continue after a mismatch, so one run reports every wrong row.
    for (const auto& c : cases) EXPECT_EQ(historyClearResult(c.remaining), c.sentence) << c.why;
}

// Both numbers are inserted without choosing a word form, so 1 still gives "1 days". The second
// expectation holds that wording in place.
TEST(SettingsLogic, RetentionSentenceNeverChangesItsUnits) {
    EXPECT_EQ(retentionSentence(30, 256),
              "Connection history is kept up to 30 days or 256 MB, whichever comes first. Older connections are "
              "removed automatically. This limit is fixed in this version.");
    EXPECT_EQ(retentionSentence(1, 1),
              "Connection history is kept up to 1 days or 1 MB, whichever comes first. Older connections are removed "
              "automatically. This limit is fixed in this version.");
}

// Folder and group appear only in the failure sentence and come from the location passed in, which
// is why the success sentence is expected without either.
TEST(SettingsLogic, LogsDeletionNamesTheSharedFolderAndItsGroup) {
    const platform::paths::SharedLocation shared{"/var/lib/brackenfold", "brackenfold", std::nullopt};
    EXPECT_EQ(logsDeletionResult(true, shared),
              "Diagnostics logs deleted. Brackenfold keeps recording new entries from now on.");
    EXPECT_EQ(logsDeletionResult(false, shared),
              "A diagnostics file is still present — usually the filter service writing new entries right after "
              "the delete, in which case the earlier entries are gone. If the size doesn’t drop, the shared folder "
              "/var/lib/brackenfold may not be writable by the brackenfold group on this computer.");
}

TEST(SettingsLogic, HistoryRowPerFilterStatus) {
    EXPECT_EQ(historyRowDetail(true),
              "Erase every recorded connection kept on this computer. The filter clears the database in place.");
    EXPECT_EQ(historyRowDetail(false),
              "Turn the filter on to erase the recorded connections — the filter service performs the delete.");
}

// The two approval rows expect an identical line with and without an error, which shows that the
// error is dropped and not appended. The function is not told whether the service runs, so the
// last row is simply an error without a pending approval.
TEST(SettingsLogic, SiteBlockingStatusPrecedence) {
    using Tone = StatusLine::Tone;
    const std::string approval =
        "One more step: approve “Brackenfold” in the administrator authentication dialog (and allow it to add a "
        "proxy configuration) to start enforcing.";
    const struct {
        const char* why;
        bool needsApproval;
        std::optional<std::string> lastError;
        // Compared with StatusLine's own equality, so a right text with the wrong tone fails too,
        // and nullopt matches only when no line is returned.
        std::optional<StatusLine> line;
    } cases[] = {
        {"on or switched off by the user: the switch says it all", false, std::nullopt, std::nullopt},
        {"approval pending replaces an error", true, "start: denied", StatusLine{approval, Tone::approval}},
        {"approval pending", true, std::nullopt, StatusLine{approval, Tone::approval}},
        {"a refused start names its reason", false, "Accept the terms first.",
         StatusLine{"Couldn’t start site-blocking: Accept the terms first.", Tone::problem}},
        {"an old error stays while running", false, "start: denied",
         StatusLine{"Couldn’t start site-blocking: start: denied", Tone::problem}},
    };
    for (const auto& c : cases) EXPECT_EQ(siteBlockingStatus(c.needsApproval, c.lastError), c.line) << c.why;
}

TEST(SettingsLogic, NamingStatusPrecedence) {
    using Tone = StatusLine::Tone;
    const std::string approval =
        "One more step: approve “Brackenfold” in the administrator authentication dialog to start naming.";
    EXPECT_EQ(namingStatus(false, std::nullopt), std::nullopt);
    // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so the
    // comma inside them would otherwise split the macro's arguments.
    EXPECT_EQ(namingStatus(true, "register: failed"), (StatusLine{approval, Tone::approval}));
    EXPECT_EQ(namingStatus(false, "register: failed"),
              (StatusLine{"Couldn’t start the naming helper: register: failed", Tone::problem}));
}

// The last expectation leaves out only the build, proving that one absent part does not blank the
// other.
TEST(SettingsLogic, VersionLine) {
    EXPECT_EQ(versionLine("2.1", "57"), "Brackenfold 2.1 · build 57");
    EXPECT_EQ(versionLine(std::nullopt, std::nullopt), "Brackenfold ? · build ?");
    EXPECT_EQ(versionLine("2.1", std::nullopt), "Brackenfold 2.1 · build ?");
}

}  // namespace
}  // namespace brackenfold::app::settings
