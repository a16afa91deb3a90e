/*
 * Drives a monitor view model with a feed, a rule store, a dispatcher and a clock that the tests
 * control, then checks its groups, cards, selection, collapse state and ages. A published snapshot
 * reaches the model within the publish call, and the cards and age labels change there and then.
 * Rebuilt groups arrive only once the dispatcher has run until idle, so a test chooses whether a
 * build is still waiting. Time moves when a test sets the clock value, and the model notices it
 * with the next snapshot.
 */
#include "app/monitor/monitor_view_model.hpp"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>
#include <QSignalSpy>

#include "app/monitor/monitor_test_feed.hpp"
#include "app/services/live/known_program_names.hpp"
#include "app/services/live/live_test_support.hpp"
#include "app/services/rules/rules_test_support.hpp"

namespace brackenfold::app {
namespace {

using testing::flow;

// Both the clock's first reading and the default last-seen time, so a flow made with defaults has
// an age of zero and reads "just now".
constexpr std::int64_t startMs = 1'741'940'813'000;

// Empty strings stand for absent values: an empty `signingId` gives a program named "tool" with no
// signing id, and an empty `host` leaves the flow without a host instead of with a blank one.
shared::SharedFlow connection(std::uint64_t id, std::string signingId, std::string host, std::string ip,
                              std::string state = "allowed", std::int64_t lastSeenMs = startMs) {
    return flow({.id = id,
                 .processName = signingId.empty() ? "tool" : "proc",
                 .signingId = signingId.empty() ? std::nullopt : std::optional<std::string>(signingId),
                 .host = host.empty() ? std::nullopt : std::optional<std::string>(host),
                 .ip = std::move(ip),
                 .lastSeenMs = lastSeenMs,
                 .state = std::move(state)});
}

std::string endpointId(const std::string& app, const std::string& host, const std::string& ip) {
    return app + "|" + host + "|" + ip + "|443|TCP";
}

// The model is a local of each test and so is destroyed before these members. It needs that: it
// keeps a bare pointer to the rule store, and its clock reads `nowMs` through the fixture.
class MonitorViewModelTest : public ::testing::Test {
protected:
    // Whatever the feed holds at this moment is applied during construction. The clock captures
    // the fixture, not a value, so later changes to `nowMs` reach the model.
    std::unique_ptr<MonitorViewModel> makeModel() {
        return std::make_unique<MonitorViewModel>(MonitorViewModel::Services{
            .subscribeToFeed = feed.subscription(),
            .ruleStore = rules.get(),
            .dispatcher = world.dispatcher,
            .now = [this] { return nowMs; },
        });
    }

    // Publishes and lets the groups' build come back.
    void publish(std::vector<shared::SharedFlow> flows, const SniNames& names = {}) {
        feed.publish(std::move(flows), names);
        // Runs the build on the worker queue and its hand-over to the main queue. Without this,
        // `groups()` would still return the previous build.
        world.dispatcher->runUntilIdle();
    }

    // Keeps the model's order, so comparing the result checks how the groups are sorted as well as
    // which ones exist.
    std::vector<std::string> groupIds(const MonitorViewModel& model) const {
        std::vector<std::string> ids;
        for (const AppGroupVM& group : model.groups()) ids.push_back(group.id);
        return ids;
    }

    // Declared first because the store below is made from it; members are initialised in this
    // order and destroyed in reverse.
    testing::RulesWorld world;
    std::unique_ptr<RuleStore> rules = world.makeStore();
    testing::SnapshotFeed feed;
    std::int64_t nowMs = startMs;
};

TEST_F(MonitorViewModelTest, CreationShowsTheCurrentSnapshotAtOnce) {
    // Goes to the feed directly, before there is a model, and the dispatcher never runs in this
    // test. The rows can therefore only come from the build made at creation.
    feed.publish({connection(1, "org.example.one", "a.example", "192.0.2.1"),
                  connection(2, "org.example.one", "b.example", "192.0.2.2", "denied")});
    const auto model = makeModel();
    ASSERT_EQ(groupIds(*model), std::vector<std::string>{"org.example.one"});
    // The test selects nothing: the model picked the first endpoint of the first group by itself.
    EXPECT_EQ(model->selectedID(), endpointId("org.example.one", "a.example", "192.0.2.1"));
    EXPECT_EQ(model->connectionCount(), 2);
    EXPECT_EQ(model->blockedCount(), 1);
    ASSERT_EQ(model->kpis().size(), 4U);
    EXPECT_EQ(model->kpis()[1].value, "1");
}

TEST_F(MonitorViewModelTest, AnEmptySnapshotSelectsNothingAndCountsZero) {
    const auto model = makeModel();
    EXPECT_TRUE(model->groups().empty());
    EXPECT_EQ(model->selectedID(), std::nullopt);
    std::vector<std::string> values;
    for (const MonitorKpi& kpi : model->kpis()) {
        values.push_back(kpi.value);
        // Creation applies one snapshot, which leaves a single sample in each spark line.
        EXPECT_EQ(kpi.spark, std::vector<double>{0.0});
        EXPECT_FALSE(kpi.live);
    }
    // The last card shows a dash when it has nothing to report, where the others show a zero.
    EXPECT_EQ(values, (std::vector<std::string>{"0", "0", "0", "—"}));
}

TEST_F(MonitorViewModelTest, AnUnchangedSnapshotRebuildsNothingButTheCardsAdvance) {
    const auto model = makeModel();
    publish({connection(1, "org.example.one", "a.example", "192.0.2.1")});
    // The spies start after the first publish, so they count only what the republish below causes.
    QSignalSpy groups(model.get(), &MonitorViewModel::groupsChanged);
    QSignalSpy cards(model.get(), &MonitorViewModel::kpisChanged);
    QSignalSpy selection(model.get(), &MonitorViewModel::selectionChanged);
    const auto before = model->built();

    feed.republish();
    world.dispatcher->runUntilIdle();

    EXPECT_EQ(groups.count(), 0);
    EXPECT_EQ(selection.count(), 0);
    // Compares pointers: the very same build must still be in place, not a new one with equal
    // content.
    EXPECT_EQ(model->built(), before);
    EXPECT_EQ(cards.count(), 1);
    // One sample each from creation, the publish and the republish.
    EXPECT_EQ(model->kpis()[0].spark.size(), 3U);
}

TEST_F(MonitorViewModelTest, OnlyAppWideDecisionsRebuildOnARuleChange) {
    const auto model = makeModel();
    publish({connection(1, "org.example.one", "a.example", "192.0.2.1")});
    QSignalSpy groups(model.get(), &MonitorViewModel::groupsChanged);

    // A rule for a single host leaves the application's overall decision as it was, and that
    // decision is all the groups take from the rules.
    rules->add(testing::signature("org.example.one", testing::host("a.example"), false));
    world.dispatcher->runUntilIdle();
    EXPECT_EQ(groups.count(), 0) << "an endpoint rule shows in no group";

    rules->add(testing::signature("org.example.one", testing::any(), false));
    world.dispatcher->runUntilIdle();
    EXPECT_EQ(groups.count(), 1);
    EXPECT_EQ(model->groups().front().decision, false);

    // Turns the application's decision from false to true, a second app-wide change and so a
    // second rebuild.
    rules->add(testing::signature("org.example.one", testing::any(), true));
    world.dispatcher->runUntilIdle();
    EXPECT_EQ(groups.count(), 2);
    EXPECT_EQ(model->groups().front().decision, true);
}

TEST_F(MonitorViewModelTest, ABuildOvertakenByANewerSnapshotIsDropped) {
    const auto model = makeModel();
    QSignalSpy groups(model.get(), &MonitorViewModel::groupsChanged);
    // Bypasses the `publish` helper, which would finish the first build. Here both builds are
    // asked for before either runs, so the first is already overtaken when its turn comes.
    feed.publish({connection(1, "org.example.one", "a.example", "192.0.2.1")});
    feed.publish({connection(2, "org.example.two", "b.example", "192.0.2.2")});
    world.dispatcher->runUntilIdle();
    EXPECT_EQ(groups.count(), 1);
    EXPECT_EQ(groupIds(*model), std::vector<std::string>{"org.example.two"});
}

TEST_F(MonitorViewModelTest, ABuildFinishingAfterTheModelIsGoneDoesNothing) {
    auto model = makeModel();
    feed.publish({connection(1, "org.example.one", "a.example", "192.0.2.1")});
    // The build is still queued when the model goes away, and the run below then executes it.
    // Passing means that nothing reached through the destroyed model.
    model.reset();
    world.dispatcher->runUntilIdle();
    SUCCEED();
}

TEST_F(MonitorViewModelTest, SelectionFollowsWhatIsStillListed) {
    const std::string a = endpointId("org.example.one", "a.example", "192.0.2.1");
    const std::string b = endpointId("org.example.one", "b.example", "192.0.2.2");
    const std::string c = endpointId("org.example.two", "c.example", "192.0.2.3");
    const auto both = [] {
        return std::vector<shared::SharedFlow>{connection(1, "org.example.one", "a.example", "192.0.2.1"),
                                               connection(2, "org.example.one", "b.example", "192.0.2.2"),
                                               connection(3, "org.example.two", "c.example", "192.0.2.3")};
    };
    const auto model = makeModel();
    publish(both());
    EXPECT_EQ(model->selectedID(), a);

    // A selection that still resolves is left alone.
    model->setSelectedID(c);
    // The first endpoint turns "denied" and the second disappears, so the groups do rebuild; the
    // selection holds because `c` is still among them.
    publish({connection(1, "org.example.one", "a.example", "192.0.2.1", "denied"),
             connection(3, "org.example.two", "c.example", "192.0.2.3")});
    EXPECT_EQ(model->selectedID(), c);

    // When the selected endpoint goes, the first endpoint of the first group is selected.
    publish({connection(2, "org.example.one", "b.example", "192.0.2.2")});
    EXPECT_EQ(model->selectedID(), b);

    // Selecting an application clears the endpoint and back.
    model->setSelectedAppID("org.example.one");
    EXPECT_EQ(model->selectedID(), std::nullopt);
    publish(both());
    EXPECT_EQ(model->selectedID(), std::nullopt) << "a listed application keeps the selection";
    ASSERT_NE(model->selectedApp(), nullptr);

    // With nothing listed, the application stays selected for its return.
    publish({});
    // The id is kept although it resolves to nothing, which is why `selectedApp()` is null while
    // `selectedAppID()` is not.
    EXPECT_EQ(model->selectedAppID(), "org.example.one");
    EXPECT_EQ(model->selectedApp(), nullptr);
    publish(both());
    EXPECT_EQ(model->selectedAppID(), "org.example.one");

    // A vanished application gives way to the first endpoint.
    publish({connection(3, "org.example.two", "c.example", "192.0.2.3")});
    // Unlike the empty list above, another application is listed now, so the selection moves on to
    // it.
    EXPECT_EQ(model->selectedAppID(), std::nullopt);
    EXPECT_EQ(model->selectedID(), c);

    model->setSelectedID(std::nullopt);
    publish({});
    EXPECT_EQ(model->selectedID(), std::nullopt);
}

TEST_F(MonitorViewModelTest, CollapseStateOutlivesSnapshots) {
    const auto model = makeModel();
    EXPECT_EQ(model->collapsedSections(), TextSet{"systemMacOS"});
    model->toggleSection(MonitorSection::systemMacOS);
    EXPECT_TRUE(model->collapsedSections().empty());
    // The text overload works on the same set as the enum one, so this undoes the toggle above.
    model->toggleSection(QStringLiteral("systemMacOS"));
    EXPECT_EQ(model->collapsedSections(), TextSet{"systemMacOS"});
    model->toggleSection(QStringLiteral("SystemMacOS"));
    EXPECT_EQ(model->collapsedSections(), TextSet{"systemMacOS"}) << "raw values match exactly";

    // The application is not listed yet: ids are stored without being looked up in the groups.
    model->toggleCollapse(QStringLiteral("org.example.one"));
    publish({connection(1, "org.example.one", "a.example", "192.0.2.1")});
    // The changed state forces a rebuild, which must leave the collapsed ids alone.
    publish({connection(1, "org.example.one", "a.example", "192.0.2.1", "denied")});
    EXPECT_EQ(model->collapsed(), TextSet{"org.example.one"});
    model->toggleCollapse(QStringLiteral("org.example.one"));
    EXPECT_TRUE(model->collapsed().empty());
}

TEST_F(MonitorViewModelTest, LastSeenAgesWithEverySnapshotEvenWhenNothingChanged) {
    const auto model = makeModel();
    publish({connection(1, "org.example.one", "a.example", "192.0.2.1", "allowed", startMs)});
    EXPECT_EQ(model->selectedLastSeen(), QStringLiteral("just now"));
    QSignalSpy aged(model.get(), &MonitorViewModel::selectedLastSeenChanged);

    // The filter stalls and keeps publishing the same record.
    nowMs = startMs + 42'000;
    // No dispatcher run follows, because ageing happens while the snapshot is applied and needs no
    // build.
    feed.republish();
    EXPECT_EQ(model->selectedLastSeen(), QStringLiteral("42s ago"));
    EXPECT_EQ(aged.count(), 1);
    nowMs = startMs + 5 * 60'000;
    feed.republish();
    // The flow still carries its old last-seen time; only the model's snapshot clock moved, by
    // 300,000 ms, which reads as five minutes.
    EXPECT_EQ(model->lastSeenLabel(*model->selected()->flow), "5m ago");
    EXPECT_FALSE(model->kpis()[0].live) << "the live dot goes out after a minute without activity";
}

TEST_F(MonitorViewModelTest, SaysWhenTheListIsFromOnceTheFilterStopsReporting) {
    const auto model = makeModel();
    publish({connection(1, "org.example.one", "a.example", "192.0.2.1", "allowed", startMs)});
    EXPECT_EQ(model->lastReportedAt(), QString()) << "reporting: the list is live";

    QSignalSpy stale(model.get(), &MonitorViewModel::lastReportedAtChanged);
    // One millisecond short of a minute.
    nowMs = startMs + 59'999;
    feed.republish();
    EXPECT_EQ(model->lastReportedAt(), QString()) << "still within the freshness window";
    nowMs = startMs + 90'000;
    feed.republish();
    // Formatted with the default locale and local time, as the model's text depends on the
    // machine's settings. The time is that of the flow's last activity, not of the snapshot 90
    // seconds later.
    const QString reportTime =
        QLocale().toString(QDateTime::fromMSecsSinceEpoch(startMs).time(), QLocale::ShortFormat);
    EXPECT_EQ(model->lastReportedAt(), reportTime);
    // The earlier republish left the text empty and so signalled nothing.
    EXPECT_EQ(stale.count(), 1);

    // The filter reports again.
    publish({connection(1, "org.example.one", "a.example", "192.0.2.1", "allowed", nowMs)});
    EXPECT_EQ(model->lastReportedAt(), QString());
    // Nothing listed: nothing to date.
    nowMs += 5 * 60'000;
    publish({});
    EXPECT_EQ(model->lastReportedAt(), QString());
}

// A program's name learned after its group was built (the file a Debian
// package installed it under) reaches the monitor with the next snapshot,
// even one that changes nothing else, as it reaches the tray.
TEST_F(MonitorViewModelTest, ANameLearnedLaterRenamesTheGroup) {
    const std::string python = "org.debian.python3_77-minimal.python3_77";
    const auto model = makeModel();
    publish({connection(1, python, "a.example", "192.0.2.1")});
    ASSERT_EQ(model->groups().size(), 1u);
    // Until a file name is known, the group is named after the last part of its id.
    EXPECT_EQ(model->groups()[0].name, "python3_77");

    // The names are shared by the whole process and outlive this test. No other test here uses
    // this id, so their groups keep their names.
    KnownProgramNames::shared().rememberFileName(python, "python3.77");
    // The flows are the same as before, so the rebuild comes from the newly learned name alone.
    feed.republish();
    world.dispatcher->runUntilIdle();
    EXPECT_EQ(model->groups()[0].name, "python3.77");
}

// The cards count the last minute: once the counts line says when the
// filter last reported, they hold nothing from before it, and they come
// back with the next report.
TEST_F(MonitorViewModelTest, TheCardsAgeWithTheCountsLine) {
    const auto model = makeModel();
    const auto values = [&] {
        std::vector<std::string> shown;
        for (const MonitorKpi& kpi : model->kpis()) shown.push_back(kpi.value);
        return shown;
    };
    auto sending = connection(1, "org.example.one", "a.example", "192.0.2.1", "allowed", startMs);
    sending.bytesIn = 2'400'000;
    // The denied flow is ten seconds older than the other, so the newest report is the one at
    // `startMs`.
    const std::vector<shared::SharedFlow> reported = {
        sending, connection(2, "org.example.two", "b.example", "192.0.2.2", "denied", startMs - 10'000)};
    publish(reported);
    const std::vector<std::string> live = values();
    EXPECT_EQ(live[0], "1");
    EXPECT_EQ(live[1], "1");
    EXPECT_EQ(live[2], "2");
    EXPECT_NE(live[3], "—");

    // The denied flow is now 69,999 ms old, yet the cards must still count it: the newest report,
    // at 59,999 ms, decides whether the figures stand.
    nowMs = startMs + 59'999;
    feed.republish();
    EXPECT_EQ(model->lastReportedAt(), QString());
    EXPECT_EQ(values(), live) << "still within the freshness window";

    nowMs = startMs + 130'000;
    feed.republish();
    ASSERT_NE(model->lastReportedAt(), QString());
    EXPECT_EQ(values(), (std::vector<std::string>{"0", "0", "0", "—"}));
    EXPECT_EQ(model->kpis()[1].accent, std::nullopt) << "no coral for blocks of long ago";
    EXPECT_EQ(model->kpis()[1].spark.back(), 0.0);
    EXPECT_EQ(model->connectionCount(), 2) << "the counts line keeps what was last reported";

    sending.lastSeenMs = nowMs;
    // Only the active flow is reported again, with a fresh time, which clears the stale label and
    // brings its card back.
    publish({sending});
    EXPECT_EQ(model->lastReportedAt(), QString());
    EXPECT_EQ(values()[0], "1");
}

TEST_F(MonitorViewModelTest, SelectedEndpointOffersWhatCanBeEnforced) {
    const auto model = makeModel();
    const auto options = [&](bool proxy) {
        std::vector<std::string> labels;
        for (const EndpointRuleOption& option : model->selectedEndpointOptions(proxy)) labels.push_back(option.label);
        return labels;
    };
    // Nothing is listed, so no endpoint is selected and there is nothing to offer.
    EXPECT_TRUE(options(false).empty());

    publish({connection(1, "org.example.one", "www.a.example", "192.0.2.1")});
    EXPECT_EQ(options(false), (std::vector<std::string>{"Block this host", "Block this domain", "Block this address"}));

    // A host learned only by the naming helper is no host the filter sees.
    const SniNames learned = {{"192.0.2.1", "www.a.example"}};
    // The flow itself has no host; the name comes only from the learned map, so just the address
    // can be blocked.
    publish({connection(1, "org.example.one", "", "192.0.2.1")}, learned);
    EXPECT_EQ(options(false), std::vector<std::string>{"Block this address"});

    // Reported by the filter after all: the host options come back.
    publish({connection(1, "org.example.one", "www.a.example", "192.0.2.1")});
    EXPECT_EQ(options(false), (std::vector<std::string>{"Block this host", "Block this domain", "Block this address"}));
}

}  // namespace
}  // namespace brackenfold::app
