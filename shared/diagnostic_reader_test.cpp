/*
 * Checks the static functions that work on the log files of both roles: listing, size, merged
 * reading, export and purge. Tests write files straight into a temporary directory with chosen
 * stamps, then compare what the functions return. Logs are created just where purge needs them, as
 * it also empties their buffers.
 */
#include <gtest/gtest.h>

#include "shared/diagnostic_log.hpp"
#include "shared/test_support.hpp"

namespace brackenfold::shared {
namespace {

using namespace std::chrono_literals;
using namespace testing;

class DiagnosticReaderTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(world_.directory()); }

    // Formats a real log line whose stamp lies offsetMs after base, so a test controls the sort
    // order with small numbers.
    static std::string line(std::int64_t offsetMs, DiagnosticSubsystem role, const std::string& message) {
        return DiagnosticLog::format(base + std::chrono::milliseconds(offsetMs), DiagnosticLevel::info, role,
                                     DiagnosticEvent::stats, message);
    }

    // Ends each line with a line feed, so an empty string in the list becomes a blank line in the
    // file.
    void put(const std::string& name, const std::vector<std::string>& lines) const {
        std::string text;
        for (const auto& l : lines) text += l + "\n";
        writeFile(world_.directory() / name, text);
    }

    // The default limit is larger than any entry count, so nothing is cut off.
    std::vector<std::string> messages(std::size_t limit = SIZE_MAX) const {
        std::vector<std::string> result;
        for (const auto& entry : DiagnosticLog::readMerged(world_.location(), limit)) result.push_back(entry.message);
        return result;
    }

    static constexpr DiagnosticDate base{std::chrono::milliseconds(1'741'940'813'000)};
    static constexpr auto app = DiagnosticSubsystem::app;
    static constexpr auto ext = DiagnosticSubsystem::extensionFilter;
    SharedWorld world_;
};

// An empty directory is a normal state: reading gives nothing, and purge succeeds because no file
// remains. The notification is posted even so.
TEST_F(DiagnosticReaderTest, NoFilesAtAll) {
    const auto appLog = world_.makeLog(app);
    const auto extensionLog = world_.makeLog(ext);

    EXPECT_TRUE(DiagnosticLog::readMerged(world_.location()).empty());
    EXPECT_EQ(DiagnosticLog::totalSizeBytes(world_.location()), 0);
    EXPECT_EQ(DiagnosticLog::exportText(world_.location()), "");
    EXPECT_TRUE(DiagnosticLog::purge(world_.center, *extensionLog, *appLog));
    EXPECT_EQ(world_.center.postCount(DiagnosticLog::purgeNotificationName()), 1);
}

TEST_F(DiagnosticReaderTest, AllPathsInTheirFixedOrder) {
    EXPECT_EQ(DiagnosticLog::allPaths(world_.location()),
              (std::vector<fs::path>{world_.directory() / "diagnostics-app.log",
                                     world_.directory() / "diagnostics-app.1.log",
                                     world_.directory() / "diagnostics-extension.log",
                                     world_.directory() / "diagnostics-extension.1.log"}));
}

// Reading order is app rolled, app current, extension current. The three entries at 5 keep that
// order after the sort, although the extension file is itself out of order.
TEST_F(DiagnosticReaderTest, MergesBothRolesByTimeWithTiesInReadOrder) {
    put("diagnostics-app.1.log", {line(0, app, "app rolled at 0"), line(5, app, "app rolled at 5")});
    put("diagnostics-app.log", {line(5, app, "app current at 5"), line(30, app, "app at 30")});
    put("diagnostics-extension.log", {line(10, ext, "ext at 10"), line(5, ext, "ext at 5"), "garbage line"});

    // The line that cannot be parsed is kept with its text as the message. It was read last yet
    // comes first, so its stamp sorts before base.
    EXPECT_EQ(messages(), (std::vector<std::string>{"garbage line", "app rolled at 0", "app rolled at 5",
                                                    "app current at 5", "ext at 5", "ext at 10", "app at 30"}));
    // The limit applies after the merge and keeps the newest entries, here those at 10 and 30,
    // from different files.
    EXPECT_EQ(messages(2), (std::vector<std::string>{"ext at 10", "app at 30"}));
    EXPECT_TRUE(messages(0).empty());
}

TEST_F(DiagnosticReaderTest, UnreadableFilesAddNothingButStillCountTheirSize) {
    // The two empty strings become blank lines, which give no entries.
    put("diagnostics-app.log", {line(0, app, "kept"), "", ""});
    // The first line is well formed, but the invalid UTF-8 after it makes the reader skip the
    // whole file, so "lost" does not appear.
    writeFile(world_.directory() / "diagnostics-extension.log", line(1, ext, "lost") + "\n\xff\xfe\n");

    EXPECT_EQ(messages(), std::vector<std::string>{"kept"});
    EXPECT_EQ(DiagnosticLog::totalSizeBytes(world_.location()),
              static_cast<std::int64_t>(fs::file_size(world_.directory() / "diagnostics-app.log") +
                                        fs::file_size(world_.directory() / "diagnostics-extension.log")));
}

// The files end in a line feed and the export does not. With a limit of 1 just the newer line is
// left, without a separator.
TEST_F(DiagnosticReaderTest, ExportJoinsRawLinesWithoutATrailingLineFeed) {
    const auto first = line(0, app, "first");
    const auto second = line(1, ext, "second");
    put("diagnostics-app.log", {first});
    put("diagnostics-extension.log", {second});

    EXPECT_EQ(DiagnosticLog::exportText(world_.location()), first + "\n" + second);
    EXPECT_EQ(DiagnosticLog::exportText(world_.location(), 1), second);
}

TEST_F(DiagnosticReaderTest, PurgeDeletesEveryFileAndEmptiesBothBuffers) {
    const auto appLog = world_.makeLog(app);
    const auto extensionLog = world_.makeLog(ext);
    for (const auto& path : DiagnosticLog::allPaths(world_.location())) writeFile(path, "x\n");
    // These two lines sit in the buffers and not in the files, so deleting the files alone would
    // not get rid of them.
    appLog->info(DiagnosticEvent::launch, [] { return "buffered in the app"; });
    extensionLog->info(DiagnosticEvent::extStart, [] { return "buffered in the extension"; });

    EXPECT_TRUE(DiagnosticLog::purge(world_.center, *extensionLog, *appLog));
    // Would write any line still buffered and so bring a file back; the check below finds none.
    appLog->flushNow(1s);
    extensionLog->flushNow(1s);

    for (const auto& path : DiagnosticLog::allPaths(world_.location())) EXPECT_FALSE(fs::exists(path)) << path;
    EXPECT_EQ(world_.center.postCount(DiagnosticLog::purgeNotificationName()), 1);
}

// The purge gets past the failed removal without throwing and reports it through its result: the
// directory, which has content, is still there when the paths are checked.
TEST_F(DiagnosticReaderTest, PurgeReportsAFileThatStays) {
    const auto appLog = world_.makeLog(app);
    const auto extensionLog = world_.makeLog(ext);
    // Something that unlink cannot remove.
    fs::create_directories(world_.directory() / "diagnostics-extension.1.log" / "inside");

    EXPECT_FALSE(DiagnosticLog::purge(world_.center, *extensionLog, *appLog));
}

}  // namespace
}  // namespace brackenfold::shared
