/*
 * Checks the figures from raw flows to finished cards: how a sample counts flows, how the history
 * is windowed, and what the cards show for an idle and a busy snapshot.
 */
#include "app/monitor/monitor_kpis.hpp"

#include <gtest/gtest.h>

#include "app/services/live/live_test_support.hpp"

namespace brackenfold::app {
namespace {

using testing::flow;

// Allowed and pending flows count as open, giving 2. The keys are org.example.a for flows 1, 2 and
// 4 and tool for flow 3, so two applications. Bytes add up to 10 + 100 + 1 = 111, the closed flow
// included.
TEST(MonitorKpis, SamplesCountOpenBlockedAppsAndBytes) {
    const std::vector<shared::SharedFlow> flows = {
        flow({.id = 1, .processName = "a", .signingId = "org.example.a", .bytesOut = 10, .bytesIn = 100,
              .state = "allowed"}),
        flow({.id = 2, .processName = "a2", .signingId = "org.example.a", .state = "pending"}),
        flow({.id = 3, .processName = "tool", .state = "denied"}),
        // Keyed by the process name only without an identifier.
        flow({.id = 4, .processName = "org.example.a", .bytesIn = 1, .state = "closed"}),
    };
    const KpiSample sample = KpiSample::of(flows);
    EXPECT_EQ(sample.open, 2);
    EXPECT_EQ(sample.blocked, 1);
    EXPECT_EQ(sample.activeApps, 2);
    EXPECT_EQ(sample.bytes, 111U);
}

// Plain unsigned addition would wrap the first flow's sum round to 4. The total has to stay at the
// maximum instead, also when the second flow adds 7.
TEST(MonitorKpis, ByteSumsStopAtTheLargestCount) {
    const std::vector<shared::SharedFlow> flows = {
        flow({.id = 1, .bytesOut = ~0ULL, .bytesIn = 5}),
        flow({.id = 2, .bytesIn = 7}),
    };
    EXPECT_EQ(KpiSample::of(flows).bytes, ~0ULL);
}

// Samples 1 to 31 go in and the first falls out, so the series runs from 2 to 31. The three
// constant series are trimmed as well.
TEST(MonitorKpis, EachSeriesKeepsTheLatestThirty) {
    KpiHistory history;
    for (int i = 1; i <= 31; ++i) {
        history = windowedHistory(std::move(history), {.open = i, .blocked = 0, .activeApps = 0, .bytes = 0}, 30);
    }
    for (const auto& series : history) EXPECT_EQ(series.size(), 30U);
    EXPECT_EQ(history[0].front(), 2.0);
    EXPECT_EQ(history[0].back(), 31.0);
}

TEST(MonitorKpis, CardsNameTheirFiguresAndOnlyBlockedTakesCoral) {
    // An all-zero sample still adds a point, hence the single 0.0 in each sparkline.
    KpiHistory history = windowedHistory({}, {}, 30);
    const auto empty = kpiCards({}, history, false);
    ASSERT_EQ(empty.size(), 4U);
    const std::vector<std::string> names = {"Live connections", "Blocked · last minute", "Active apps · last minute",
                                            "Data · last minute"};
    // No data is shown as a dash, while the counts show a plain zero.
    const std::vector<std::string> values = {"0", "0", "0", "—"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(empty[i].name, names[i]);
        EXPECT_EQ(empty[i].value, values[i]);
        EXPECT_EQ(empty[i].accent, std::nullopt);
        EXPECT_EQ(empty[i].spark, std::vector<double>{0.0});
        EXPECT_FALSE(empty[i].live);
    }

    // 1536 bytes are 1.5 times 1024, and one blocked connection is the smallest count that turns
    // the card coral.
    const KpiSample busy{.open = 1234, .blocked = 1, .activeApps = 3, .bytes = 1536};
    history = windowedHistory(std::move(history), busy, 30);
    const auto cards = kpiCards(busy, history, true);
    EXPECT_EQ(cards[0].value, "1234");
    EXPECT_TRUE(cards[0].live);
    EXPECT_EQ(cards[1].accent, "coral");
    EXPECT_FALSE(cards[1].live);
    EXPECT_EQ(cards[3].value, "1.5 KB");
    EXPECT_EQ(cards[3].spark, (std::vector<double>{0.0, 1536.0}));
    EXPECT_NE(cards[3].help.find("It can go down when a finished transfer ages out."), std::string::npos);
}

}  // namespace
}  // namespace brackenfold::app
