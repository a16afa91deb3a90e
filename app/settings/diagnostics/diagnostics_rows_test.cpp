/*
 * Checks that an update reaches the new list with the expected signals, and how entries are worded
 * in the cells. The entries are formatted and parsed by the log's own code, and signal spies count
 * what a view would be told.
 */
#include "app/settings/diagnostics/diagnostics_rows.hpp"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include "shared/diagnostic_log.hpp"

namespace brackenfold::app {
namespace {

using shared::DiagnosticLevel;

// Each stamp is both the milliseconds added to a fixed time and the message, so equal stamps give
// equal entries and different stamps differ.
std::vector<shared::DiagnosticEntry> entries(std::initializer_list<int> stamps) {
    std::vector<shared::DiagnosticEntry> list;
    for (const int stamp : stamps) {
        const shared::DiagnosticDate date{std::chrono::milliseconds(1'741'940'813'000LL + stamp)};
        const auto raw = shared::DiagnosticLog::format(date, DiagnosticLevel::info, shared::DiagnosticSubsystem::app,
                                                       shared::DiagnosticEvent::filter, std::to_string(stamp));
        list.push_back(shared::DiagnosticLog::parse(raw, shared::DiagnosticSubsystem::app));
    }
    return list;
}

TEST(DiagnosticsRows, ANewerReadingMovesRowsAtTheEndsInsteadOfResetting) {
    // The counts are signals, not rows: going from 3,2,1 to 5,4,3 adds two rows and drops two, yet
    // each is announced once as a range. A reset is expected when the old top row is missing from
    // the new list or either list is empty.
    const struct {
        std::initializer_list<int> before;
        std::initializer_list<int> after;
        int inserted;
        int removed;
        bool reset;
    } cases[] = {
        // Read again, parsed afresh (new ids): nothing moves.
        {{3, 2, 1}, {3, 2, 1}, 0, 0, false},
        // Two newer lines, the cap drops the two oldest.
        {{3, 2, 1}, {5, 4, 3}, 1, 1, false},
        {{3, 2, 1}, {4, 3, 2, 1}, 1, 0, false},
        // The newest row gone: another filter or a purge.
        {{3, 2, 1}, {2, 1}, 0, 0, true},
        {{3, 2, 1}, {}, 0, 0, true},
        {{}, {1}, 0, 0, true},
    };
    for (const auto& c : cases) {
        DiagnosticsRows rows;
        rows.update(entries(c.before));
        // The spies are attached after the first update, since filling an empty model is itself a
        // reset and would be counted.
        QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&rows, &QAbstractItemModel::rowsRemoved);
        QSignalSpy reset(&rows, &QAbstractItemModel::modelReset);
        rows.update(entries(c.after));
        // The content has to be right whichever way the model took to get there.
        EXPECT_EQ(rows.rows(), entries(c.after));
        EXPECT_EQ(inserted.count(), c.inserted) << c.after.size();
        EXPECT_EQ(removed.count(), c.removed);
        EXPECT_EQ(reset.count(), c.reset ? 1 : 0);
    }
}

TEST(DiagnosticsRows, CellTexts) {
    const struct {
        std::string line;
        const char* time;
        const char* level;
        const char* process;
        const char* event;
    } cases[] = {
        // A line the log cannot read: no time, info, no event, the line as message.
        {"garbage here", "—", "INFO", "Filter service", "—"},
    };
    for (const auto& c : cases) {
        DiagnosticsRows rows;
        // The line names no process that could be read, so "Filter service" comes from the
        // subsystem handed to the parser.
        rows.update({shared::DiagnosticLog::parse(c.line, shared::DiagnosticSubsystem::extensionFilter)});
        const auto index = rows.index(0);
        EXPECT_EQ(rows.data(index, DiagnosticsRows::TimeRole).toString().toStdString(), c.time);
        EXPECT_EQ(rows.data(index, DiagnosticsRows::LevelTextRole).toString().toStdString(), c.level);
        EXPECT_EQ(rows.data(index, DiagnosticsRows::ProcessRole).toString().toStdString(), c.process);
        EXPECT_EQ(rows.data(index, DiagnosticsRows::EventRole).toString().toStdString(), c.event);
        // A line that cannot be parsed is kept whole as the message, so the list still shows it.
        EXPECT_EQ(rows.data(index, DiagnosticsRows::MessageRole).toString().toStdString(), c.line);
    }
    // Labels without their padding.
    EXPECT_EQ(DiagnosticsRows::levelText(DiagnosticLevel::warn).toStdString(), "WARN");
    // These levels are asked for directly, as the table above only reaches INFO.
    EXPECT_EQ(DiagnosticsRows::levelText(DiagnosticLevel::error).toStdString(), "ERROR");
    EXPECT_EQ(DiagnosticsRows::levelText(DiagnosticLevel::debug).toStdString(), "DEBUG");
}

}  // namespace
}  // namespace brackenfold::app
