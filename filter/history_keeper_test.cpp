/*
 * Exercises the history keeper against real files and a real SQLite database, with the clock and
 * the queues under the test's control. A batch handed to the keeper only queues work; running the
 * dispatcher until idle carries it out, so a test can stack several requests before the first one
 * runs. Results are then checked from outside the keeper: rows through a second, read-only store
 * opened by path, and announcements through the diagnostics log. Several tests compare the whole
 * log, so an extra or repeated message fails them just as a missing one does.
 */
#include "filter/history_keeper.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <utility>
#include <vector>

#include "platform/dispatch/manual_dispatcher.hpp"
#include "platform/notify/simulated_center.hpp"
#include "platform/paths/temporary_location.hpp"
#include "platform/testing/requirement.hpp"

namespace brackenfold::filter {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace fs = std::filesystem;

// Members are built in the order they are declared and destroyed in reverse. The dispatcher needs
// the clock, the log needs both, and the keeper holds the store by reference, so it must stay
// declared after the store.
class HistoryKeeperTest : public ::testing::Test {
protected:
    // One retired flow, as the core drains it.
    nerit::FlowSnapshot retired(std::string host) {
        const std::int64_t now = nerit::flow::to_unix_ms(clock->now());
        // The id is raised before use, so the first flow gets 1. A braced batch is evaluated from
        // left to right, which makes the flow listed first the oldest, the order persist()
        // expects.
        return {.flow_id = ++flows, .process_name = "Mail", .remote_host = std::move(host), .remote_ip = "198.51.100.1",
                .remote_port = 443, .first_seen_ms = now, .last_seen_ms = now, .state = nerit::FlowStateKind::Closed};
    }

    // A tick: hands over the batch, then lets the history queue work.
    void tick(std::vector<nerit::FlowSnapshot> batch = {}) {
        // With an empty batch and nothing kept, persist() returns without queueing anything. With
        // flows still kept, the same empty tick becomes a retry.
        keeper->persist(std::move(batch));
        dispatcher->runUntilIdle();
    }

    std::vector<std::string> rowHosts() const {
        // A connection of its own sees only what was committed to the file at the path. Rows the
        // keeper still holds in memory, or wrote to a file since removed, do not show up here.
        nerit::HistoryStore reader(keeper->databasePath().string(), nerit::HistoryOpenMode::ReadOnly,
                                   nerit::history::OpenOptions{.clock = clock});
        std::vector<std::string> hosts;
        // The host is dereferenced unchecked, which holds because each row in these tests comes
        // from retired(), where it is set. Rows come back newest first, so expectations list the
        // batches backwards.
        for (const auto& row : reader.query({.limit = 100})) hosts.push_back(*row.remote_host);
        return hosts;
    }

    std::vector<std::string> lines() {
        // readMerged() is given only the location, not the log object, so pending entries have to
        // be flushed before it reads.
        diag->flushNow(std::chrono::milliseconds(0));
        std::vector<std::string> messages;
        for (const auto& entry : shared::DiagnosticLog::readMerged(location.location())) {
            // The event name goes in front, so expectations tell a "degraded: " entry from a
            // "history: " one. Reading consumes nothing: a later call returns the earlier entries
            // again.
            messages.push_back(entry.event + ": " + entry.message);
        }
        return messages;
    }

    std::string database() const { return keeper->databasePath().string(); }

    // A writer on the test's clock, standing in for an earlier version.
    std::unique_ptr<nerit::HistoryStore> writer(const fs::path& path) const {
        return std::make_unique<nerit::HistoryStore>(path.string(), nerit::HistoryOpenMode::ReadWrite,
                                                     nerit::history::OpenOptions{.clock = clock});
    }

    platform::paths::TemporaryLocation location;
    // A fixed start keeps the rows' age independent of the day the test runs. The keeper, the
    // writers and the reader in rowHosts() share this clock, so they agree on what is too old.
    std::shared_ptr<nerit::flow::ManualClock> clock = std::make_shared<nerit::flow::ManualClock>(
        nerit::flow::Instant(std::chrono::milliseconds(1'741'946'400'000)));
    std::shared_ptr<platform::dispatch::ManualDispatcher> dispatcher =
        std::make_shared<platform::dispatch::ManualDispatcher>(clock);
    std::shared_ptr<shared::DiagnosticLog> diag = shared::DiagnosticLog::create(
        shared::DiagnosticSubsystem::extensionFilter,
        {.location = location.location(), .dispatcher = dispatcher, .clock = clock});
    platform::notify::SimulatedCenter center;
    shared::SharedStore store{location.location(), center};
    std::shared_ptr<HistoryKeeper> keeper = HistoryKeeper::create(
        {.store = store, .queue = dispatcher->makeSerialQueue("history"), .diag = diag, .clock = clock});
    std::uint64_t flows = 0;
};

// The directory exists, so a missing database shows that nothing was attempted, not that there was
// no place for it.
TEST_F(HistoryKeeperTest, TicksWithNothingRetiredTouchNoDatabase) {
    fs::create_directories(location.location().directory);
    tick();
    tick();
    EXPECT_FALSE(fs::exists(database()));
}

// Nothing creates the directory here: opening the history directory has to make it on the first
// batch. The empty log shows that this counts as a normal start, not as a degraded one.
TEST_F(HistoryKeeperTest, FlowsRetiredBeforeTheSharedDirectoryExistsAreRecordedAtOnce) {
    tick({retired("a.example"), retired("b.example")});
    EXPECT_THAT(rowHosts(), ElementsAre("b.example", "a.example"));
    EXPECT_THAT(lines(), IsEmpty());
}

TEST_F(HistoryKeeperTest, FlowsRetiredWhileTheHistoryDirectoryIsUnavailableAreRecordedOnceItIs) {
    if (::geteuid() != 0) {
        BRACKENFOLD_REQUIREMENT_MISSING() << "needs root to give the shared directory to another account";
    }
    // A shared directory the daemon does not own, with something of its
    // owner's at the history directory's name: not the daemon's to move.
    const fs::path shared = location.location().directory;
    fs::create_directories(shared);
    { std::ofstream(shared / "history") << "not a directory"; }
    // A group of -1 leaves the group as it is; only the owner changes.
    ASSERT_EQ(::chown(shared.c_str(), 65534, static_cast<gid_t>(-1)), 0);

    tick({retired("a.example"), retired("b.example")});
    tick({retired("c.example")});
    EXPECT_FALSE(fs::exists(database()));

    ASSERT_EQ(::chown(shared.c_str(), 0, static_cast<gid_t>(-1)), 0);
    // No new flows are needed: the failed ticks left keeping_ set, so this empty one reaches the
    // queue and writes all three in one go.
    tick();
    EXPECT_THAT(rowHosts(), ElementsAre("c.example", "b.example", "a.example"));
    // Two ticks failed but degraded_ lets only the first speak. The count in the second message is
    // taken before the held flows are handed to the store, hence 3: two from the first batch and
    // one from the second.
    EXPECT_THAT(lines(), ElementsAre("degraded: History directory " + store.historyDirectoryPath().string() +
                                         " is not available, up to 100000 retired connections are kept in memory "
                                         "and every tick tries again",
                                     "history: History database " + database() +
                                         " is open again, 3 kept connections are being recorded"));
}

TEST_F(HistoryKeeperTest, WhatTheGroupPlantsAtTheJournalsOldNameTouchesNoBatch) {
    // The shared directory is the group's to write; the journal is not there.
    const fs::path shared = location.location().directory;
    // The link's target lies outside the shared directory, so it survives the remove_all() below
    // and is written afresh for each case.
    const fs::path victim = location.root() / "victim";
    struct Case {
        const char* what;
        std::function<void(const fs::path& journal)> plant;
    };
    const Case cases[] = {
        {"a link", [&](const fs::path& journal) { fs::create_symlink(victim, journal); }},
        // Opened by SQLite, it would wait for a writer for good.
        {"a FIFO", [&](const fs::path& journal) { ASSERT_EQ(::mkfifo(journal.c_str(), 0660), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(shared);
        fs::create_directories(shared);
        { std::ofstream(victim) << "precious"; }
        // There is no database at the old name, so moveLegacyDatabase() gives up before it looks
        // at the journal, and the planted entry is neither opened nor moved.
        c.plant(shared / "history.db-journal");
        // The keeper of the previous case still has a store open in the directory just removed. A
        // new one starts without that handle and its state.
        keeper = HistoryKeeper::create(
            {.store = store, .queue = dispatcher->makeSerialQueue("history"), .diag = diag, .clock = clock});

        tick({retired("a.example")});
        // The first tick creates the database, the second writes through the store already open.
        // Both need a journal, so both have to get past the planted name.
        tick({retired("b.example")});
        EXPECT_THAT(rowHosts(), ElementsAre("b.example", "a.example"));
        std::ifstream in(victim);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious");
    }
}

TEST_F(HistoryKeeperTest, TheDatabaseIsReadableByTheGroupOnlyInADirectoryOnlyTheDaemonWritesTo) {
    tick({retired("a.example")});
    // lstat() reports on the name itself, so a link in place of the file could not pass with its
    // target's mode. The mask keeps the set-id and sticky bits, so a stray one fails the
    // comparison too.
    const auto status = [](const fs::path& path) {
        struct stat found {};
        EXPECT_EQ(::lstat(path.c_str(), &found), 0) << path;
        return std::pair<mode_t, gid_t>(found.st_mode & 07777, found.st_gid);
    };
    const gid_t group = *platform::paths::groupId(location.location().groupName);
    using ModeAndGroup = std::pair<mode_t, gid_t>;
    // 0640 lets the group read the file but not write it; 0750 lets it enter and list the
    // directory but not create or rename anything there.
    EXPECT_EQ(status(database()), ModeAndGroup(0640, group));
    EXPECT_EQ(status(store.historyDirectoryPath()), ModeAndGroup(0750, group));
}

TEST_F(HistoryKeeperTest, ASharedDirectoryReachedThroughALinkKeepsHistory) {
    // An administrator moved the shared directory and linked it back.
    const fs::path real = location.root() / "elsewhere";
    fs::create_directories(real);
    platform::paths::SharedLocation linked = location.location();
    linked.directory = location.root() / "linked";
    fs::create_directory_symlink(real, linked.directory);
    shared::SharedStore linkedStore(linked, center);
    // A second keeper on its own queue and store; the fixture's keeper gets no work in this test.
    const auto linkedKeeper = HistoryKeeper::create(
        {.store = linkedStore, .queue = dispatcher->makeSerialQueue("linked"), .diag = diag, .clock = clock});

    linkedKeeper->persist({retired("a.example")});
    dispatcher->runUntilIdle();
    nerit::HistoryStore reader(linkedKeeper->databasePath().string(), nerit::HistoryOpenMode::ReadOnly);
    EXPECT_EQ(reader.summary({}).total_rows, 1u);
}

TEST_F(HistoryKeeperTest, ADatabaseOfAnEarlierVersionIsMovedInOnceAndOnlyWhenItIsOurOwnFile) {
    struct Case {
        const char* what;
        // Puts something at the old name; returns what must stay untouched.
        std::function<void(const fs::path& old)> plant;
        bool moved;
    };
    const fs::path shared = location.location().directory;
    const fs::path victim = location.root() / "victim.db";
    std::vector<Case> cases = {
        {"the old database", [&](const fs::path& old) {
             // The writer is a temporary, destroyed at the end of the statement, so its handle is
             // closed before the keeper moves the file.
             writer(old)->record({retired("old.example")});
         }, true},
        {"a link to another database", [&](const fs::path& old) {
             writer(victim)->record({retired("old.example")});
             // moveOwnFile() opens the old name with O_NOFOLLOW, so a link fails at the open and
             // its target is never examined.
             fs::create_symlink(victim, old);
         }, false},
        {"a database with a second name", [&](const fs::path& old) {
             writer(victim)->record({retired("old.example")});
             // The old name must still exist afterwards, so the refusal has to come from
             // adoptable(), before anything is linked. The st_nlink check at the end of
             // moveOwnFile() comes too late for that: by then the old name is already removed.
             fs::create_hard_link(victim, old);
         }, false},
    };
    if (::geteuid() == 0) {
        // Root's file from elsewhere, its own name gone: root did not make it here.
        cases.push_back({"a lone link to a file of another group", [&](const fs::path& old) {
                             writer(victim)->record({retired("old.example")});
                             // Owner 0 equals the daemon's own account here, and removing the
                             // first name leaves a link count of 1. Only the foreign group is left
                             // to tell this file from one made here.
                             ASSERT_EQ(::chown(victim.c_str(), 0, 42), 0);
                             fs::create_hard_link(victim, old);
                             fs::remove(victim);
                         }, false});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        lines();
        fs::remove_all(shared);
        // Without this, a writer would reopen the previous case's database and add to its rows.
        // Removing a name that is not there is no error, as in the first case.
        fs::remove(victim);
        fs::create_directories(shared);
        // A daemon starting on this directory.
        keeper = HistoryKeeper::create(
            {.store = store, .queue = dispatcher->makeSerialQueue("history"), .diag = diag, .clock = clock});
        const fs::path old = keeper->legacyDatabasePath();
        c.plant(old);

        tick({retired("new.example")});
        if (c.moved) {
            EXPECT_FALSE(fs::exists(old));
            // Both rows in one file show that the old database was moved before the store was
            // opened. Had the store been opened first, it would have created a new file and the
            // move would have found the name taken.
            EXPECT_THAT(rowHosts(), ElementsAre("new.example", "old.example"));
            EXPECT_THAT(lines(), ElementsAre("history: History database " + old.string() + " was moved to " +
                                             database() + ", where only the daemon can create files"));
        } else {
            // symlink_status() looks at the link itself, so the check does not depend on where it
            // leads.
            EXPECT_TRUE(fs::exists(fs::symlink_status(old)));
            EXPECT_THAT(rowHosts(), ElementsAre("new.example"));
            EXPECT_THAT(lines(), IsEmpty());
        }
    }

    // Once: a database already in its place is never replaced by an old one.
    fs::remove(keeper->legacyDatabasePath());
    writer(keeper->legacyDatabasePath())->record({retired("stale.example")});
    // The keeper's store is still open on the same file, so ensureStore() returns before
    // openDirectory() and the old name is not looked at. For a keeper that opens afresh, linkat()
    // fails when the name is taken, which leaves both files as they are.
    tick({retired("later.example")});
    EXPECT_TRUE(fs::exists(keeper->legacyDatabasePath()));
    EXPECT_THAT(rowHosts(), ElementsAre("later.example", "new.example"));
}

TEST_F(HistoryKeeperTest, ADatabaseThatCannotBeOpenedIsAnnouncedOnceAndTriedAgainEveryTick) {
    // Something that is no database sits where the database belongs.
    ASSERT_TRUE(store.historyDirectory());
    // Creating a child makes the database's own name a directory, which SQLite cannot open as a
    // file.
    fs::create_directories(fs::path(database()) / "not-a-database");
    tick({retired("a.example")});
    tick({retired("b.example")});
    // Even without new flows this tick tries to open the database, because two are kept. It fails
    // like the others and adds no message.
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

// Another program's open read transaction: the daemon's writes wait for it
// up to the busy timeout, then give up for now.
class ReadTransaction {
public:
    explicit ReadTransaction(const std::string& path) {
        (void)sqlite3_open_v2(path.c_str(), &connection_, SQLITE_OPEN_READONLY, nullptr);
        // A plain BEGIN takes no lock in SQLite; the first read does. The SELECT therefore
        // acquires the shared lock, and the transaction holds it until COMMIT, which keeps a
        // writer using a rollback journal from committing.
        began_ = sqlite3_exec(connection_, "BEGIN; SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr) ==
                 SQLITE_OK;
    }
    ~ReadTransaction() {
        (void)sqlite3_exec(connection_, "COMMIT;", nullptr, nullptr, nullptr);
        // SQLite may hand out a connection even when opening fails, so it is closed in either
        // case; closing a null one does nothing.
        sqlite3_close(connection_);
    }
    // A copy would close the same connection twice.
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;
    bool began() const { return began_; }

private:
    sqlite3* connection_ = nullptr;
    bool began_ = false;
};

TEST_F(HistoryKeeperTest, ABusyDatabaseIsToldFromOneThatCannotBeOpenedAndTheStopCountsWhatItCouldNotWrite) {
    // The database has to exist before it can be locked, and the keeper's store stays open from
    // here on. The later refusals therefore happen at the write, not at the open.
    tick({retired("a.example")});
    {
        const ReadTransaction reader(database());
        ASSERT_TRUE(reader.began());
        // The store keeps the refused row among its waiting rows, and held_ is empty again.
        tick({retired("b.example")});
        bool stopped = false;
        // The lambda refers to a local, which is fine because runUntilIdle() runs it before the
        // block ends. countUnwritten() then finds nothing in held_ and two rows waiting in the
        // store, b.example and c.example, which gives the 2 in the message.
        keeper->persistLast({retired("c.example")}, [&] { stopped = true; });
        dispatcher->runUntilIdle();
        EXPECT_TRUE(stopped);
    }
    EXPECT_THAT(lines(), ElementsAre("degraded: History database " + database() +
                                         " is busy: another program kept it locked past the busy timeout, up to "
                                         "100000 retired connections wait and every tick tries again",
                                     "degraded: 2 retired connections were not written to history database " +
                                         database() +
                                         ", which another program kept locked past the busy timeout, and are lost "
                                         "with the stop"));
    EXPECT_THAT(rowHosts(), ElementsAre("a.example"));
}

// Here no store was ever opened, so both flows are counted from held_, and busyAnnounced_ is
// false, which selects the other wording.
TEST_F(HistoryKeeperTest, TheStopCountsWhatADatabaseThatCannotBeOpenedKeptFromIt) {
    ASSERT_TRUE(store.historyDirectory());
    fs::create_directories(fs::path(database()) / "not-a-database");
    tick({retired("a.example")});
    bool stopped = false;
    keeper->persistLast({retired("b.example")}, [&] { stopped = true; });
    dispatcher->runUntilIdle();
    EXPECT_TRUE(stopped);
    EXPECT_THAT(lines(), ElementsAre(::testing::HasSubstr("could not be opened"),
                                     "degraded: 2 retired connections were not written to history database " +
                                         database() + ", which could not be opened, and are lost with the stop"));
}

TEST_F(HistoryKeeperTest, ADatabaseRemovedUnderTheDaemonIsReplaced) {
    fs::create_directories(location.location().directory);
    tick({retired("a.example")});
    ASSERT_THAT(rowHosts(), ElementsAre("a.example"));

    // The keeper's open handle would still accept writes to the removed file. Comparing identities
    // prevents that: the store was opened with a database present, and now there is none at the
    // name, so the handle is dropped and a new file is made.
    fs::remove(database());
    tick({retired("b.example")});

    // a.example went with the removed file; only flows not yet written can be carried over to the
    // new one.
    EXPECT_THAT(rowHosts(), ElementsAre("b.example"));
    EXPECT_THAT(lines(), ElementsAre("degraded: History database " + database() +
                                         " was removed or replaced, retired connections go to a new one",
                                     "history: History database " + database() +
                                         " is open again, 1 kept connections are being recorded"));
}

TEST_F(HistoryKeeperTest, AClearDeletesWhatWasHandedOverBeforeItAndKeepsWhatCameAfter) {
    fs::create_directories(location.location().directory);
    tick({retired("old.example")});
    // Nothing runs between these three calls, so all three tasks wait on the serial queue and run
    // in the order given: write, clear, write.
    keeper->persist({retired("queued.example")});
    keeper->clear();
    keeper->persist({retired("new.example")});
    dispatcher->runUntilIdle();

    EXPECT_THAT(rowHosts(), ElementsAre("new.example"));
    // No "removed or replaced" message appears: clearing deletes rows and leaves the file in
    // place, so the store the keeper has open stays valid for new.example.
    EXPECT_THAT(lines(), ElementsAre("history: Connection history cleared at the user's request"));
}

TEST_F(HistoryKeeperTest, AClearAlsoDropsFlowsKeptForWantOfADatabase) {
    ASSERT_TRUE(store.historyDirectory());
    fs::create_directories(fs::path(database()) / "not-a-database");
    tick({retired("kept.example")});
    keeper->clear();
    dispatcher->runUntilIdle();
    fs::remove_all(database());
    // The database can be opened again by now, so a flow that had outlived the clear would be
    // written by one of these two ticks. This one queues nothing, since clearNow() also reset
    // keeping_.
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
    // clearNow() checks for the file before opening a store, because opening for writing would
    // create the very database it was asked to empty.
    EXPECT_FALSE(fs::exists(database()));
    const std::string nothingToClear = "history: Clear connection history requested; no history database to clear";
    EXPECT_THAT(lines(), ElementsAre(nothingToClear, nothingToClear));
}

}  // namespace
}  // namespace brackenfold::filter
