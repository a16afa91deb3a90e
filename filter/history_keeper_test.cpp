#include "filter/history_keeper.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/dispatch/manual_dispatcher.hpp"
#include "platform/paths/temporary_location.hpp"

namespace brackenfold::filter {
namespace {

using ::testing::ElementsAre;
namespace fs = std::filesystem;

class HistoryKeeperTest : public ::testing::Test {
protected:
    // One retired flow, as the core drains it.
    nerit::FlowSnapshot retired(std::string host) {
        const std::int64_t now = nerit::flow::to_unix_ms(clock->now());
        return {.flow_id = ++flows, .process_name = "Mail", .remote_host = std::move(host), .remote_ip = "198.51.100.1",
                .remote_port = 443, .first_seen_ms = now, .last_seen_ms = now, .state = nerit::FlowStateKind::Closed};
    }

    // A tick: hands over the batch, then lets the history queue work.
    void tick(std::vector<nerit::FlowSnapshot> batch = {}) {
        keeper->persist(std::move(batch));
        dispatcher->runUntilIdle();
    }

    std::vector<std::string> rowHosts() const {
        nerit::HistoryStore reader(keeper->databasePath().string(), nerit::HistoryOpenMode::ReadOnly,
                                   nerit::history::OpenOptions{.clock = clock});
        std::vector<std::string> hosts;
        for (const auto& row : reader.query({.limit = 100})) hosts.push_back(*row.remote_host);
        return hosts;
    }

    std::vector<std::string> lines() {
        diag->flushNow(std::chrono::milliseconds(0));
        std::vector<std::string> messages;
        for (const auto& entry : shared::DiagnosticLog::readMerged(location.location())) {
            messages.push_back(entry.event + ": " + entry.message);
        }
        return messages;
    }

    std::string database() const { return keeper->databasePath().string(); }

    platform::paths::TemporaryLocation location;
    std::shared_ptr<nerit::flow::ManualClock> clock = std::make_shared<nerit::flow::ManualClock>(
        nerit::flow::Instant(std::chrono::milliseconds(1'741'946'400'000)));
    std::shared_ptr<platform::dispatch::ManualDispatcher> dispatcher =
        std::make_shared<platform::dispatch::ManualDispatcher>(clock);
    std::shared_ptr<shared::DiagnosticLog> diag = shared::DiagnosticLog::create(
        shared::DiagnosticSubsystem::extensionFilter,
        {.location = location.location(), .dispatcher = dispatcher, .clock = clock});
    std::shared_ptr<HistoryKeeper> keeper = HistoryKeeper::create({.directory = location.location().directory,
                                                                   .queue = dispatcher->makeSerialQueue("history"),
                                                                   .diag = diag,
                                                                   .clock = clock});
    std::uint64_t flows = 0;
};

TEST_F(HistoryKeeperTest, TicksWithNothingRetiredTouchNoDatabase) {
    fs::create_directories(location.location().directory);
    tick();
    tick();
    EXPECT_FALSE(fs::exists(database()));
}

TEST_F(HistoryKeeperTest, FlowsRetiredBeforeTheSharedDirectoryExistsAreRecordedOnceItDoes) {
    tick({retired("a.example"), retired("b.example")});
    EXPECT_FALSE(fs::exists(database()));

    fs::create_directories(location.location().directory);
    tick({retired("c.example")});
    EXPECT_THAT(rowHosts(), ElementsAre("c.example", "b.example", "a.example"));
    EXPECT_THAT(lines(), ElementsAre("degraded: History store not open yet, 2 retired connections not recorded"));
}

TEST_F(HistoryKeeperTest, ADatabaseThatCannotBeOpenedIsAnnouncedOnceAndTriedAgainEveryTick) {
    // Something that is no database sits where the database belongs.
    fs::create_directories(fs::path(database()) / "not-a-database");
    tick({retired("a.example")});
    tick({retired("b.example")});
    tick();
    EXPECT_THAT(lines(), ElementsAre("degraded: History database " + database() +
                                     " could not be opened, up to 100000 retired connections are kept in memory and "
                                     "every tick tries again"));

    fs::remove_all(database());
    tick();
    EXPECT_THAT(rowHosts(), ElementsAre("b.example", "a.example"));
    EXPECT_THAT(lines(), ElementsAre(::testing::_, "history: History database " + database() +
                                                       " is open again, 2 kept connections are being recorded"));
}

TEST_F(HistoryKeeperTest, ADatabaseRemovedUnderTheDaemonIsReplaced) {
    fs::create_directories(location.location().directory);
    tick({retired("a.example")});
    ASSERT_THAT(rowHosts(), ElementsAre("a.example"));

    fs::remove(database());
    tick({retired("b.example")});

    EXPECT_THAT(rowHosts(), ElementsAre("b.example"));
    EXPECT_THAT(lines(), ElementsAre("degraded: History database " + database() +
                                         " was removed or replaced, retired connections go to a new one",
                                     "history: History database " + database() +
                                         " is open again, 1 kept connections are being recorded"));
}

TEST_F(HistoryKeeperTest, AClearDeletesWhatWasHandedOverBeforeItAndKeepsWhatCameAfter) {
    fs::create_directories(location.location().directory);
    tick({retired("old.example")});
    keeper->persist({retired("queued.example")});
    keeper->clear();
    keeper->persist({retired("new.example")});
    dispatcher->runUntilIdle();

    EXPECT_THAT(rowHosts(), ElementsAre("new.example"));
    EXPECT_THAT(lines(), ElementsAre("history: Connection history cleared at the user's request"));
}

TEST_F(HistoryKeeperTest, AClearAlsoDropsFlowsKeptForWantOfADatabase) {
    fs::create_directories(fs::path(database()) / "not-a-database");
    tick({retired("kept.example")});
    keeper->clear();
    dispatcher->runUntilIdle();
    fs::remove_all(database());
    tick();
    tick({retired("new.example")});

    EXPECT_THAT(rowHosts(), ElementsAre("new.example"));
}

TEST_F(HistoryKeeperTest, AClearWithoutADatabaseSaysSo) {
    keeper->clear();
    dispatcher->runUntilIdle();
    fs::create_directories(location.location().directory);
    keeper->clear();
    dispatcher->runUntilIdle();
    EXPECT_FALSE(fs::exists(database()));
    const std::string nothingToClear = "history: Clear connection history requested; no history database to clear";
    EXPECT_THAT(lines(), ElementsAre(nothingToClear, nothingToClear));
}

}  // namespace
}  // namespace brackenfold::filter
