/*
 * Covers the tray's summary, its naming and the list model that shows it. The first test compares
 * whole summaries of hand-built flows at a fixed time, the second holds the tray's names to those
 * of LiveData::groups, and the third takes one RecentAppsModel through successive lists and counts
 * the signals it emits.
 */
#include "app/shell/window/tray_summary.hpp"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include "app/services/live/live_data.hpp"
#include "app/shell/window/recent_apps_model.hpp"

namespace brackenfold::app {
namespace {

// Fixed instead of read from a clock, so ages right at the freshness limit are exact.
constexpr std::int64_t now = 1'800'000'000'000;

// Address, port and protocol are the same for each flow, so cases differ only in process,
// identifier, time and state.
shared::SharedFlow flow(std::string process, std::optional<std::string> signingId, std::int64_t lastSeen,
                        std::string state = "allowed") {
    shared::SharedFlow f;
    // Static, so ids go on counting across cases and tests; no expectation may rest on a
    // particular id.
    static std::uint64_t nextId = 1;
    f.id = nextId++;
    f.processName = std::move(process);
    f.signingId = std::move(signingId);
    f.ip = "192.0.2.1";
    f.port = 443;
    f.proto = "tcp";
    f.lastSeenMs = lastSeen;
    f.state = std::move(state);
    return f;
}

TraySummary summarise(std::vector<shared::SharedFlow> flows) { return traySummary(LiveSnapshot(std::move(flows), {}), now); }

TEST(TraySummaryTest, Derivations) {
    struct Case {
        const char* why;
        std::vector<shared::SharedFlow> flows;
        // The expectations below are filled in by member order: open, blocked, apps, fresh,
        // recent. Swapping the integer members of TraySummary would still compile but change what
        // each case checks.
        TraySummary expected;
    };
    using F = FlowStatus;
    // In the closed case a adds to neither count, b is blocked and the pending c is open, giving
    // 1, 1 and 3 applications. Two flows under id.same share the key sid.same, so they are 2 open
    // but 1 application. In the identity case the keys are sid.only, a bare p for no identifier
    // and no process name, and a bare s for the empty identifier: 3 applications. The freshness
    // limit lies between 59,999 and 60,000 ms.
    const Case cases[] = {
        {"empty: zeros, not fresh, no rows", {}, {0, 0, 0, false, {}}},
        {"59,999 ms old is fresh", {flow("curl", "org.debian.curl.curl", now - 59'999)},
         {1, 0, 1, true, {{"curl", F::allow}}}},
        {"60,000 ms old is not", {flow("curl", "org.debian.curl.curl", now - 60'000)},
         {1, 0, 1, false, {{"curl", F::allow}}}},
        {"a newest time in the future is fresh", {flow("curl", std::nullopt, now + 5'000)},
         {1, 0, 1, true, {{"curl", F::allow}}}},
        {"closed flows count only towards Apps",
         {flow("a", "id.a", now, "closed"), flow("b", "id.b", now - 1, "blocked"), flow("c", "id.c", now - 2, "pending")},
         {1, 1, 3, true, {{"a", F::closed}, {"b", F::deny}, {"c", F::pending}}}},
        {"an unknown state counts as allowed and open", {flow("odd", "id.odd", now, "sideways")},
         {1, 0, 1, true, {{"odd", F::allow}}}},
        {"six apps give the four newest, newest first",
         {flow("one", "id.one", now - 6), flow("two", "id.two", now - 5), flow("three", "id.three", now - 4),
          flow("four", "id.four", now - 3), flow("five", "id.five", now - 2), flow("six", "id.six", now - 1)},
         {6, 0, 6, true, {{"six", F::allow}, {"five", F::allow}, {"four", F::allow}, {"three", F::allow}}}},
        {"an older allow and a newer block give blocked",
         {flow("app", "id.app", now - 10, "allowed"), flow("app", "id.app", now - 1, "blocked")},
         {1, 1, 1, true, {{"app", F::deny}}}},
        {"one identifier under two process names: one app, one row, named as every screen names it",
         {flow("helper", "id.same", now - 1), flow("main", "id.same", now - 2)},
         {2, 0, 1, true, {{"same", F::allow}}}},
        {"the identity names the program; the process name only without one; neither: as the monitor says",
         {flow("", "id.only", now - 1), flow("", std::nullopt, now - 2), flow("x", "", now - 3)},
         {3, 0, 3, true, {{"only", F::allow}, {"Unidentified programs", F::allow}, {"x", F::allow}}}},
        {"equal times keep snapshot order",
         {flow("first", "id.first", now), flow("second", "id.second", now)},
         {2, 0, 2, true, {{"first", F::allow}, {"second", F::allow}}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(summarise(c.flows), c.expected) << c.why;
    }
}

// One program, one name: the tray's row and the monitor's group agree.
TEST(TraySummaryTest, NamesEveryProgramAsTheMonitorDoes) {
    shared::SharedFlow chrome = flow("chrome", "com.google.Chrome", now);
    // flow() leaves the signer fields alone; the program the catalog knows is tried with them set.
    chrome.signerEvidenceResolved = true;
    chrome.teamId = "EQHXZ8M8AV";
    const shared::SharedFlow flows[] = {
        chrome,                                       // the catalog knows it
        flow("curl", "org.debian.curl.curl", now),    // named by its identity
        flow("(unknown)", std::nullopt, now),         // the filter could not name it
        flow("", std::nullopt, now),                  // nor could anything else
        flow("tool", std::nullopt, now),              // only the process named itself
        flow("python3.11", "local./opt/bin.python3%2E11", now),  // a path's escapes undone
    };
    // Each flow goes alone through both paths, so there is one group and one row to compare; the
    // size assertions guard the element access after them.
    for (const shared::SharedFlow& one : flows) {
        const auto groups = LiveData::groups({one}, AppDecisions(), {});
        ASSERT_EQ(groups.size(), 1u);
        const TraySummary tray = summarise({one});
        ASSERT_EQ(tray.recent.size(), 1u);
        EXPECT_EQ(tray.recent[0].name, groups[0].name) << one.processName;
    }
}

TEST(RecentAppsModelTest, UpdatesRowsInPlaceWithoutReset) {
    RecentAppsModel model;
    // The tester listens to the model's signals and checks them against its contents; in Fatal
    // mode a mismatch ends the test program.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The spies count from here to the end of the test, so later expectations are running totals.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    using F = FlowStatus;

    model.apply({{"a", F::allow}, {"b", F::allow}, {"c", F::allow}});
    EXPECT_EQ(inserted.count(), 3);

    // The same list: nothing at all is announced.
    model.apply({{"a", F::allow}, {"b", F::allow}, {"c", F::allow}});
    // The 3 are still the inserts of the first call.
    EXPECT_EQ(inserted.count() + moved.count() + removed.count() + changed.count(), 3);

    // c moves to the top and turns blocked, a new d arrives, b leaves.
    model.apply({{"c", F::deny}, {"a", F::allow}, {"d", F::pending}});
    // From a, b, c the list becomes c, a, b by one move, and c's new status is the one data
    // change. Then d goes in at row 2, giving c, a, d, b, and the final removal takes b. An
    // inserted row brings its status along, so d adds no data change.
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(removed.count(), 1);
    ASSERT_EQ(model.rowCount(), 3);
    const std::vector<RecentApp> expected{{"c", F::deny}, {"a", F::allow}, {"d", F::pending}};
    EXPECT_EQ(model.rows(), expected);
    EXPECT_EQ(model.data(model.index(0), RecentAppsModel::StatusWordRole).toString(), "blocked");
    EXPECT_EQ(model.data(model.index(2), RecentAppsModel::NameRole).toString(), "d");

    // An empty list skips the loop and removes all rows in one step, still without a reset.
    model.apply({});
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(resets.count(), 0);
}

}  // namespace
}  // namespace brackenfold::app
