/*
 * Tests the live monitor's list through its Qt signals and roles: flows are published to a feed,
 * the view model groups them with the help of a dispatcher, and the list turns the groups into
 * rows that are read back. Expectations name rows by number; for twoApps() these are the category
 * header 0, alpha 1, a1 2, a2 3, beta 4, b1 5 and b2 6. A snapshot or a new rule reaches the rows
 * once the dispatcher has run until idle, while collapsing, selecting, filtering and searching
 * show at once.
 */
#include "app/monitor/monitor_list_model.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include "app/monitor/monitor_test_feed.hpp"
#include "app/monitor/monitor_test_support.hpp"
#include "app/services/live/live_test_support.hpp"
#include "app/services/rules/rules_test_support.hpp"

namespace brackenfold::app {
namespace {

using testing::flow;

// An empty host becomes no host at all, not an empty name. Fields not set here, such as the port,
// are left to the flow helper.
shared::SharedFlow connection(std::uint64_t id, std::string signingId, std::string host, std::string ip,
                              std::string state = "allowed", std::uint64_t bytesIn = 0) {
    return flow({.id = id,
                 .processName = "proc",
                 .signingId = std::move(signingId),
                 .host = host.empty() ? std::nullopt : std::optional<std::string>(host),
                 .ip = std::move(ip),
                 .bytesIn = bytesIn,
                 .state = std::move(state)});
}

// Two programs of the same (unrecognised) category, two endpoints each.
std::vector<shared::SharedFlow> twoApps() {
    // The tests edit these by position: next[2] is b1 at row 5, next[3] is b2 at row 6. b2 is the
    // only denied flow, so it is what the blocked filter leaves.
    return {connection(1, "org.example.alpha", "a1.example", "192.0.2.1"),
            connection(2, "org.example.alpha", "a2.example", "192.0.2.2"),
            connection(3, "org.example.beta", "b1.example", "192.0.2.3"),
            connection(4, "org.example.beta", "b2.example", "192.0.2.4", "denied")};
}

// Every signal the model sends, in order, by name.
class Recorder {
public:
    // Listens from construction on, so make one after publishing the rows a test starts from. The
    // row numbers noted are those valid when the signal is sent: after "remove 2-2", later events
    // count without that row.
    explicit Recorder(QAbstractItemModel& model) {
        // The inner function copies the name, since it runs long after note has returned.
        const auto note = [this](std::string what) { return [this, what] { events.push_back(what); }; };
        QObject::connect(&model, &QAbstractItemModel::modelReset, &context_, note("reset"));
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &context_,
                         [this](const QModelIndex&, int first, int last) {
                             events.push_back("insert " + std::to_string(first) + "-" + std::to_string(last));
                         });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &context_,
                         [this](const QModelIndex&, int first, int last) {
                             events.push_back("remove " + std::to_string(first) + "-" + std::to_string(last));
                         });
        // Qt counts the destination as before the move: "move 4>0" puts row 4 in front of row 0.
        // Only the first moved row is noted, so a move of several rows would read like a move of
        // one.
        QObject::connect(&model, &QAbstractItemModel::rowsMoved, &context_,
                         [this](const QModelIndex&, int first, int, const QModelIndex&, int to) {
                             events.push_back("move " + std::to_string(first) + ">" + std::to_string(to));
                         });
        // The role list is left out. Neighbouring rows sent in one signal read as one range, such
        // as "change 4-5", which differs from "change 4-4" followed by "change 5-5".
        QObject::connect(&model, &QAbstractItemModel::dataChanged, &context_,
                         [this](const QModelIndex& from, const QModelIndex& to) {
                             events.push_back("change " + std::to_string(from.row()) + "-" +
                                              std::to_string(to.row()));
                         });
        QObject::connect(&model, &QAbstractItemModel::layoutChanged, &context_, note("layout"));
    }
    std::vector<std::string> events;

private:
    // Context of the connections: destroying it cuts them, so the model may outlive the recorder.
    // Declared after events, it goes first, before the vector the slots write to.
    QObject context_;
};

// Members are destroyed in reverse order of declaration: the tester before the list, the list
// before the view model, the view model before the rule store it points to. Keep this order when
// adding members; rules also needs world built first, as its initialiser calls it.
class MonitorListModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The clock stands still, so whatever the view model derives from the current time is the
        // same in each run.
        viewModel = std::make_unique<MonitorViewModel>(MonitorViewModel::Services{
            .subscribeToFeed = feed.subscription(),
            .ruleStore = rules.get(),
            .dispatcher = world.dispatcher,
            .now = [] { return std::int64_t{1'741'940'813'000}; },
        });
        list = std::make_unique<MonitorListModel>(viewModel.get());
        // Fatal aborts the run on the first inconsistent row signal, even in tests that look only
        // at the final rows.
        tester = std::make_unique<QAbstractItemModelTester>(list.get(),
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
    }

    // Runs worker and main queue dry: the groups are built on the worker, taken on the main
    // thread, compared with the shown rows on the worker and applied on the main thread. On return
    // the list shows the flows.
    void publish(std::vector<shared::SharedFlow> flows) {
        feed.publish(std::move(flows));
        world.dispatcher->runUntilIdle();
    }

    // "kind:id" of every row, the endpoint ids shortened to their host.
    std::vector<std::string> shownRows() const {
        std::vector<std::string> rows;
        for (int r = 0; r < list->rowCount(); ++r) {
            const QModelIndex at = list->index(r);
            // The kind is read first because a role of another kind comes back undefined, and
            // toString() would turn that into an empty text instead of failing.
            const auto kind = list->data(at, MonitorListModel::KindRole).value<MonitorListModel::RowKind>();
            switch (kind) {
                case MonitorListModel::RowKind::section:
                    rows.push_back("S:" + list->data(at, MonitorListModel::SectionKeyRole).toString().toStdString());
                    break;
                case MonitorListModel::RowKind::application:
                    rows.push_back("A:" + list->data(at, MonitorListModel::AppIdRole).toString().toStdString());
                    break;
                case MonitorListModel::RowKind::endpoint:
                    rows.push_back("E:" + list->data(at, MonitorListModel::HostRole).toString().toStdString());
                    break;
            }
        }
        return rows;
    }

    testing::RulesWorld world;
    std::unique_ptr<RuleStore> rules = world.makeStore();
    testing::SnapshotFeed feed;
    std::unique_ptr<MonitorViewModel> viewModel;
    std::unique_ptr<MonitorListModel> list;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(MonitorListModelTest, RowsFollowTheSectionsAndTheCollapseState) {
    publish(twoApps());
    const std::vector<std::string> all = {"S:otherApplications", "A:org.example.alpha", "E:a1.example",
                                          "E:a2.example",        "A:org.example.beta",  "E:b1.example",
                                          "E:b2.example"};
    EXPECT_EQ(shownRows(), all);
    EXPECT_EQ(list->visibleAppCount(), 2);

    // No dispatcher run is needed here. Alpha's two endpoints go and its own row stays, so 7 rows
    // become 5.
    viewModel->toggleCollapse(QStringLiteral("org.example.alpha"));
    EXPECT_EQ(shownRows(), (std::vector<std::string>{"S:otherApplications", "A:org.example.alpha",
                                                     "A:org.example.beta", "E:b1.example", "E:b2.example"}));
    EXPECT_TRUE(list->data(list->index(1), MonitorListModel::CollapsedRole).toBool());
    // Still collapsed after the next snapshot.
    publish(twoApps());
    EXPECT_EQ(shownRows().size(), 5U);

    viewModel->toggleSection(MonitorSection::otherApplications);
    EXPECT_EQ(shownRows(), std::vector<std::string>{"S:otherApplications"});
    // The header counts the applications listed under it whether or not they are drawn, so it
    // stays at 2 with both hidden.
    EXPECT_EQ(list->data(list->index(0), MonitorListModel::AppCountRole).toInt(), 2);
}

TEST_F(MonitorListModelTest, OneChangedEndpointChangesOneRowAndNothingElse) {
    publish(twoApps());
    Recorder recorder(*list);
    auto next = twoApps();
    // b1 turns from allowed to denied with its host and bytes unchanged, so beta's totals and
    // connection count give no reason to redraw row 4.
    next[2].state = "denied";
    publish(next);
    // The endpoint row of b1 is row 5; its group's row shows no status.
    EXPECT_EQ(recorder.events, std::vector<std::string>{"change 5-5"});
    EXPECT_EQ(list->data(list->index(5), MonitorListModel::StatusRole).value<MonitorListModel::Status>(),
              MonitorListModel::Status::deny);
    EXPECT_EQ(list->data(list->index(5), MonitorListModel::TagRole).toString(), QStringLiteral("Blocked"));
}

// A snapshot's rows are arranged and compared with the shown ones on the
// worker; the main thread only takes the steps, so ten thousand rows never
// stall a frame.
TEST_F(MonitorListModelTest, ASnapshotsRowsAreWorkedOutOnTheWorker) {
    publish(twoApps());
    auto next = twoApps();
    next[2].state = "denied";
    // Published directly, since publish() would run both queues dry and leave no moment in between
    // to look at.
    feed.publish(next);
    auto& dispatcher = *world.dispatcher;
    // The groups are built, then taken on the main thread, the worker held.
    dispatcher.suspend("main");
    dispatcher.runUntilIdle();
    // The groups are ready by now, but their delivery waits on main. Holding the worker before
    // main resumes makes the list's comparison wait in turn.
    dispatcher.suspend("org.brackenfold.monitor.groups");
    dispatcher.resume("main");
    dispatcher.runUntilIdle();
    // The view model already has the new status while the list still answers from the groups it
    // shows. Had the comparison run on the main thread, row 5 would say deny here.
    ASSERT_EQ(viewModel->groups()[1].flows[0].status, FlowStatus::deny);
    EXPECT_EQ(list->data(list->index(5), MonitorListModel::StatusRole).value<MonitorListModel::Status>(),
              MonitorListModel::Status::allow)
        << "the main thread compared ten thousand rows itself";

    dispatcher.resume("org.brackenfold.monitor.groups");
    dispatcher.runUntilIdle();
    EXPECT_EQ(list->data(list->index(5), MonitorListModel::StatusRole).value<MonitorListModel::Status>(),
              MonitorListModel::Status::deny);
}

// The views read again only what changed: a snapshot's byte counts redraw
// the figures, not the whole row.
TEST_F(MonitorListModelTest, ChangedRowsNameTheRolesThatChanged) {
    publish(twoApps());
    QSignalSpy changed(list.get(), &QAbstractItemModel::dataChanged);
    auto next = twoApps();
    next[2].bytesIn = 4096;
    publish(next);
    std::map<int, QList<int>> roles;
    for (const QList<QVariant>& signal : changed) {
        const auto from = signal[0].toModelIndex();
        const auto to = signal[1].toModelIndex();
        // One signal may cover several rows, so its roles are credited to each row in the range. A
        // row signalled twice would keep only the last list.
        for (int row = from.row(); row <= to.row(); ++row) roles[row] = signal[2].value<QList<int>>();
    }
    // Beta's header (row 4) adds the bytes up; its endpoint b1 (row 5)
    // received them. The two rows change together, naming both figures.
    const QList<int> figures{MonitorListModel::DownTotalRole, MonitorListModel::BytesDownRole};
    EXPECT_EQ(roles, (std::map<int, QList<int>>{{4, figures}, {5, figures}}));
    // 4096 / 1024 = 4.0. The role holds text ready to draw, not a number.
    EXPECT_EQ(list->data(list->index(5), MonitorListModel::BytesDownRole).toString(), QStringLiteral("4.0 KB"));

    // A decision is more than a figure: the header is read again whole.
    changed.clear();
    rules->add(testing::signature("org.example.alpha", testing::any(), false));
    world.dispatcher->runUntilIdle();
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 1);
    // An empty role list is Qt's way of saying that any role may have changed, so a view reads the
    // whole row again.
    EXPECT_TRUE(changed[0][2].value<QList<int>>().isEmpty());
}

TEST_F(MonitorListModelTest, NewAndGoneEndpointsAreInsertedAndRemovedInPlace) {
    publish(twoApps());
    Recorder recorder(*list);
    auto next = twoApps();
    next.erase(next.begin());  // a1 goes
    next.push_back(connection(5, "org.example.beta", "b3.example", "192.0.2.5"));
    // Without a1, a2 stands at 2, beta at 3, b1 at 4 and b2 at 5, so b3 comes in at 6. The closing
    // "change 2-2" is a2 being redrawn as selected.
    publish(next);
    // Both headers count their connections anew, b2 no longer closes its
    // block; the selection moves from the endpoint that went to the first
    // one listed.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"remove 2-2", "change 1-1", "change 3-3", "change 5-5",
                                                         "insert 6-6", "change 2-2"}));
    EXPECT_EQ(shownRows(), (std::vector<std::string>{"S:otherApplications", "A:org.example.alpha", "E:a2.example",
                                                     "A:org.example.beta", "E:b1.example", "E:b2.example",
                                                     "E:b3.example"}));
}

TEST_F(MonitorListModelTest, AnotherEndpointIsANewRowAndADecisionChangesTheHeaderOnly) {
    publish(twoApps());
    Recorder recorder(*list);
    // Another host is another endpoint: the old row goes, the new one
    // comes in where it sorts.
    auto next = twoApps();
    // The flow keeps its id and address, yet the row is not changed in place. b0 sorts before b1,
    // so row 6 goes, b0 enters at 5 and pushes b1 to 6. Beta still has two connections, so its
    // header sends nothing.
    next[3].host = "b0.example";
    publish(next);
    // b1 closes the block now.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"remove 6-6", "insert 5-5", "change 6-6"}));

    recorder.events.clear();
    rules->add(testing::signature("org.example.alpha", testing::any(), false));
    world.dispatcher->runUntilIdle();
    EXPECT_EQ(recorder.events, std::vector<std::string>{"change 1-1"});
    // False is an answer of its own here: without a rule the role is undefined, which would not
    // compare equal.
    EXPECT_EQ(list->data(list->index(1), MonitorListModel::DecisionRole), QVariant(false));
}

// Groups sorted anew (a name that changed while the id stayed) move their
// rows; a wholesale reshuffle is one reset instead of a move per row.
TEST(MonitorListModelMoves, RowsThatChangePlaceAreMovedAndAReshuffleResets) {
    // Makes by hand what the worker would, so apply() can be tested without a view model. The rows
    // refer into built's groups, so the groups are completed first, and built travels in the same
    // Arrangement to keep them alive.
    const auto arrangement = [](std::vector<std::string> ids) {
        auto built = std::make_shared<MonitorGroups>();
        for (const std::string& id : ids) {
            built->groups.push_back(testing::group(id, id, MonitorSection::browsers,
                                                   {testing::endpoint(id, id + ".example", "192.0.2.1")}));
        }
        built->search = MonitorSearchTexts::of(built->groups);
        const auto visible = visibleGroups(built->groups, built->search, MonitorFilter::all, "");
        MonitorListModel::Arrangement next{.built = built, .rows = {}, .visibleApps = static_cast<int>(visible.size())};
        // Grouped by application there are no headers, so each id gives two rows, the application
        // and its one endpoint. The empty sets mean that nothing is collapsed.
        next.rows = monitorRows(built->groups, visible, GroupBy::application, {}, {});
        return next;
    };
    MonitorListModel list;
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    list.apply(arrangement({"a.one", "b.two", "c.three"}));
    Recorder recorder(list);
    // c.three starts at rows 4 and 5. Putting these two in front shifts a.one and b.two into their
    // places, so the other four rows send no move.
    list.apply(arrangement({"c.three", "a.one", "b.two"}));
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"move 4>0", "move 5>1"}));
    EXPECT_EQ(list.data(list.index(0), MonitorListModel::AppIdRole).toString(), QStringLiteral("c.three"));
    EXPECT_EQ(list.data(list.index(1), MonitorListModel::HostRole).toString(), QStringLiteral("c.three.example"));

    std::vector<std::string> many;
    for (int i = 0; i < 100; ++i) many.push_back("app.n" + std::to_string(1000 + i));
    list.apply(arrangement(many));
    // Going from three applications to a hundred sends signals of its own; only the reversal of
    // the resulting 200 rows is under test.
    recorder.events.clear();
    std::reverse(many.begin(), many.end());
    list.apply(arrangement(many));
    EXPECT_EQ(recorder.events, std::vector<std::string>{"reset"});
}

TEST_F(MonitorListModelTest, FilterAndSearchNarrowWithoutAReset) {
    publish(twoApps());
    Recorder recorder(*list);
    // Alpha has no denied endpoint, so its own row goes along with both endpoints.
    list->setFilter(MonitorFilter::blocked);
    EXPECT_EQ(shownRows(), (std::vector<std::string>{"S:otherApplications", "A:org.example.beta", "E:b2.example"}));
    list->setFilter(MonitorFilter::all);
    // The filter is put back first because filter and search narrow together: a2 is allowed, so
    // with blocked still set this search would leave no rows.
    list->setSearchText(QStringLiteral("  A2.EXAMPLE "));
    EXPECT_EQ(shownRows(), (std::vector<std::string>{"S:otherApplications", "A:org.example.alpha", "E:a2.example"}));
    EXPECT_EQ(list->data(list->index(1), MonitorListModel::ConnectionsRole).toInt(), 1);
    // Made after the first search, so it counts just the step from 1 application to 0.
    QSignalSpy visible(list.get(), &MonitorListModel::visibleAppCountChanged);
    list->setSearchText(QStringLiteral("nothing"));
    // With no application left the category header goes too, instead of staying with a count of 0.
    EXPECT_EQ(list->rowCount(), 0);
    EXPECT_EQ(list->visibleAppCount(), 0);
    EXPECT_EQ(visible.count(), 1);
    // Covers all the steps above, the widening back to all included.
    for (const std::string& event : recorder.events) EXPECT_NE(event, "reset");
}

TEST_F(MonitorListModelTest, GroupingByApplicationListsNoHeaders) {
    publish(twoApps());
    QSignalSpy resets(list.get(), &QAbstractItemModel::modelReset);
    // A new grouping resets by rule, even here where taking out one header would turn the 7 rows
    // into the 6.
    list->setGroupBy(GroupBy::application);
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(shownRows(), (std::vector<std::string>{"A:org.example.alpha", "E:a1.example", "E:a2.example",
                                                     "A:org.example.beta", "E:b1.example", "E:b2.example"}));
    // Collapsing sections plays no part in a flat list.
    viewModel->toggleSection(MonitorSection::otherApplications);
    EXPECT_EQ(shownRows().size(), 6U);
}

TEST_F(MonitorListModelTest, SelectionRedrawsOnlyTheRowsItLeavesAndReaches) {
    publish(twoApps());
    // No test code has picked anything yet: the selection starts on the first endpoint listed, a1.
    ASSERT_TRUE(list->data(list->index(2), MonitorListModel::SelectedRole).toBool());
    Recorder recorder(*list);
    // Picking an application takes the selection off the endpoint. Rows 2 and 4 do not touch, so
    // they are redrawn with two signals, the row left first.
    viewModel->setSelectedAppID("org.example.beta");
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"change 2-2", "change 4-4"}));
    EXPECT_FALSE(list->data(list->index(2), MonitorListModel::SelectedRole).toBool());
    EXPECT_TRUE(list->data(list->index(4), MonitorListModel::SelectedRole).toBool());
}

TEST_F(MonitorListModelTest, RolesAnswerOnlyForTheirKind) {
    publish(twoApps());
    const QModelIndex header = list->index(0);
    const QModelIndex app = list->index(1);
    const QModelIndex endpoint = list->index(2);
    EXPECT_EQ(list->data(header, MonitorListModel::SectionLabelRole).toString(), QStringLiteral("Other applications"));
    EXPECT_FALSE(list->data(header, MonitorListModel::NameRole).isValid());
    // No rule covers alpha, so its decision is undefined, which a view can tell from a denial.
    EXPECT_FALSE(list->data(app, MonitorListModel::DecisionRole).isValid());
    EXPECT_EQ(list->data(app, MonitorListModel::ConnectionsRole).toInt(), 2);
    EXPECT_EQ(list->data(endpoint, MonitorListModel::TitleRole).toString(), QStringLiteral("a1.example"));
    // connection() names no port, so 443 is a default filled in outside it.
    EXPECT_EQ(list->data(endpoint, MonitorListModel::PortRole).toInt(), 443);
    EXPECT_FALSE(list->data(endpoint, MonitorListModel::SectionLabelRole).isValid());
    // QML finds a role by its exact name, so the capitals matter.
    EXPECT_EQ(list->roleNames().value(MonitorListModel::RawIpRole), QByteArray("rawIP"));
}

TEST_F(MonitorListModelTest, TheLastRowOfEachBlockClosesItAndFollowsTheRowsBelow) {
    publish(twoApps());
    // Looks the row up anew at each call, so after a change it answers for whatever stands at that
    // number then.
    const auto closes = [this](int row) { return list->data(list->index(row), MonitorListModel::LastInBlockRole); };
    // S, A alpha, a1, a2, A beta, b1, b2
    const std::vector<QVariant> shown{closes(0), closes(1), closes(2), closes(3), closes(4), closes(5), closes(6)};
    // The category header is part of no application's block and answers undefined, not false.
    EXPECT_EQ(shown, (std::vector<QVariant>{QVariant(), false, false, true, false, false, true}));

    // b2 goes: b1 closes the block now, and says so without a reset.
    Recorder recorder(*list);
    auto next = twoApps();
    next.pop_back();
    publish(next);
    EXPECT_EQ(closes(5), QVariant(true));
    // Its header counts one connection less; both rows change together.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"remove 6-6", "change 4-5"}));

    // A collapsed application's header closes its block itself.
    viewModel->toggleCollapse(QStringLiteral("org.example.alpha"));
    EXPECT_EQ(closes(1), QVariant(true));
}

TEST_F(MonitorListModelTest, RowsNameTheirSectionAndTheListedSectionsAreKnownByCategoryOnly) {
    publish(twoApps());
    const QString other = QStringLiteral("otherApplications");
    EXPECT_EQ(list->data(list->index(2), MonitorListModel::SectionOfRole).toString(), other);
    // The header names its own section as well, so whichever row is topmost in a view tells which
    // section it is in.
    EXPECT_EQ(list->data(list->index(0), MonitorListModel::SectionOfRole).toString(), other);
    const QVariantMap expected{{QStringLiteral("key"), other},
                               {QStringLiteral("label"), QStringLiteral("Other applications")},
                               {QStringLiteral("appCount"), 2},
                               {QStringLiteral("collapsed"), false}};
    EXPECT_EQ(list->sections(), QVariantList{expected});

    QSignalSpy sections(list.get(), &MonitorListModel::sectionsChanged);
    list->setSearchText(QStringLiteral("a1.example"));
    ASSERT_EQ(sections.count(), 1);
    // Only alpha has a1, so the count falls from 2 to 1: narrowing lowers it, while collapsing
    // leaves it alone.
    EXPECT_EQ(list->sections().front().toMap().value(QStringLiteral("appCount")), QVariant(1));
    list->setSearchText({});
    viewModel->toggleSection(MonitorSection::otherApplications);
    EXPECT_EQ(list->sections().front().toMap().value(QStringLiteral("collapsed")), QVariant(true));

    list->setGroupBy(GroupBy::application);
    // The section is still collapsed at this point, but the flat list ignores that: row 0 is
    // alpha, and it names no section.
    EXPECT_TRUE(list->sections().isEmpty());
    EXPECT_FALSE(list->data(list->index(0), MonitorListModel::SectionOfRole).isValid());
}

TEST_F(MonitorListModelTest, WithoutAViewModelTheListIsEmpty) {
    publish(twoApps());
    MonitorListModel detached;
    QAbstractItemModelTester check(&detached, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(detached.rowCount(), 0);
    detached.setViewModel(viewModel.get());
    // Filled without running the dispatcher: the view model already has its groups, and the rows
    // are arranged from them at once.
    EXPECT_EQ(detached.rowCount(), 7);
    // The list has to empty itself when its view model goes. The fixture's own list loses the same
    // view model here and is destroyed later without one.
    viewModel.reset();
    EXPECT_EQ(detached.rowCount(), 0);
}

}  // namespace
}  // namespace brackenfold::app
