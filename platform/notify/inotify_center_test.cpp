/*
 * Runs InotifyCenter on real directories below a temporary root, with real inotify events and, for
 * posts by others, child processes. Callbacks come on the centre's delivery thread, so the tests
 * wait on latches instead of sleeping. To show that something did not happen, they post a sentinel
 * afterwards and wait for it: events come in order, so an earlier one would have been handled by
 * then. The derived fixtures add a planted link and a change of user.
 */
#include "platform/notify/inotify_center.hpp"

#include <grp.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "platform/log/capturing_sink.hpp"
#include "platform/notify/test_latch.hpp"
#include "platform/paths/temporary_location.hpp"
#include "platform/testing/requirement.hpp"

namespace brackenfold::platform::notify {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The ids the child takes on in the cross-user tests. Centres are given the group by name, so the
// member test needs "nogroup" to be group 65534 on the machine.
constexpr uid_t nobody = 65534;
constexpr gid_t nogroup = 65534;

struct Identity {
    uid_t user;
    gid_t group;
};

// Runs the posting tool in a child process, optionally as another user, and
// gives its exit status.
int postFromAnotherProcess(const fs::path& directory, const std::string& group, const std::string& name,
                           std::optional<Identity> as = std::nullopt) {
    const pid_t child = ::fork();
    if (child == 0) {
        // The groups are changed before the user, because after setuid the child may no longer
        // change them. Root's supplementary groups are cleared too, or they could still open a
        // directory closed to the new identity. Status 3 tells a failed change apart from a failed
        // post.
        if (as && (::setgroups(0, nullptr) != 0 || ::setgid(as->group) != 0 || ::setuid(as->user) != 0)) _exit(3);
        ::execl(NOTIFY_POST_TOOL, NOTIFY_POST_TOOL, directory.c_str(), group.c_str(), name.c_str(),
                static_cast<char*>(nullptr));
        // Reached when execl fails. _exit leaves the parent's buffered output and exit handlers,
        // copied by fork, alone.
        _exit(4);
    }
    int status = 0;
    // -1 stands for a failed fork or wait and for a child ended by a signal; no exit status can
    // equal it.
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

class InotifyCenterTest : public ::testing::Test {
protected:
    // Makes the parent alone; the "notifications" directory is left for the centre to create.
    void SetUp() override { fs::create_directories(temporary_.root() / "shared"); }

    std::unique_ptr<InotifyCenter> makeCenter(const std::string& group) {
        return std::make_unique<InotifyCenter>(directory_, group, log::Logger(sink_, "test", "notifications"));
    }

    // Declared first because `directory_` is built from its root, and members are initialized in
    // this order.
    paths::TemporaryLocation temporary_;
    fs::path directory_ = temporary_.root() / "shared" / "notifications";
    std::string group_ = paths::effectiveGroupName();
    std::shared_ptr<log::CapturingSink> sink_ = std::make_shared<log::CapturingSink>();
};

TEST_F(InotifyCenterTest, PostFromAnotherProcessArrivesWithinASecond) {
    // The constructor touches no file. The first addObserver sets up the watch before it returns,
    // so the post below cannot come too early.
    const auto center = makeCenter(group_);
    Latch delivered;
    center->addObserver("org.example.rulesChanged", [&] { delivered.open(); }, MissedPosts::ignore);

    EXPECT_EQ(postFromAnotherProcess(directory_, group_, "org.example.rulesChanged"), 0);

    EXPECT_TRUE(delivered.waitOpen(1s));
}

TEST_F(InotifyCenterTest, ObserversStartedBeforeTheSharedDirectoryExistsCatchUp) {
    fs::remove_all(temporary_.root() / "shared");
    // Built directly, since makeCenter keeps the default retry interval of a second.
    InotifyCenter center(directory_, group_, log::Logger(sink_, "test", "notifications"), 5ms);
    Latch lookedAgain;
    Latch delivered;
    // The first call comes from the missed-posts dispatch once the directory can be watched, the
    // second from the real post.
    int calls = 0;  // only the delivery thread touches it
    center.addObserver("n", [&] {
        if (++calls == 1) lookedAgain.open();
        else delivered.open();
    }, MissedPosts::lookAgain);
    ASSERT_FALSE(sink_->records().empty());  // the missing directory was reported

    fs::create_directories(temporary_.root() / "shared");
    // The watch is in place before missed posts are dispatched, so a post made after this wait
    // raises an event of its own.
    ASSERT_TRUE(lookedAgain.waitOpen());
    ASSERT_EQ(postFromAnotherProcess(directory_, group_, "n"), 0);
    EXPECT_TRUE(delivered.waitOpen(1s));
}

TEST_F(InotifyCenterTest, PostCreatesAGroupOnlyDirectoryAndFile) {
    const auto center = makeCenter(group_);
    ASSERT_TRUE(center->post("org.example.history.clear"));

    struct stat status {};
    ASSERT_EQ(::stat(directory_.c_str(), &status), 0);
    // The mask keeps the permission, setgid, setuid and sticky bits and drops the file type.
    EXPECT_EQ(status.st_mode & 07777, 02770u);
    ASSERT_EQ(::stat((directory_ / "org.example.history.clear").c_str(), &status), 0);
    // The file's mode is set with fchmod after it is created, so the umask takes nothing from it.
    EXPECT_EQ(status.st_mode & 07777, 0660u);
}

TEST_F(InotifyCenterTest, PostAfterRemovalCallsNothing) {
    const auto center = makeCenter(group_);
    std::atomic<int> removedCalls = 0;
    Latch sentinel;
    const auto removed = center->addObserver("removed", [&] { ++removedCalls; }, MissedPosts::ignore);
    center->addObserver("sentinel", [&] { sentinel.open(); }, MissedPosts::ignore);
    center->removeObserver(removed);

    // Posting does not ask whether anyone observes the name, so it succeeds; the event then finds
    // no observer to call.
    ASSERT_TRUE(center->post("removed"));
    ASSERT_TRUE(center->post("sentinel"));

    // Events arrive in order, so once the sentinel is delivered the first post was handled.
    ASSERT_TRUE(sentinel.waitOpen());
    EXPECT_EQ(removedCalls, 0);
}

// The centre watches for the close after writing, not for creation or attribute changes, so making
// the file and setting its group and mode add no calls.
TEST_F(InotifyCenterTest, TheFirstPostOfANameIsDeliveredOnce) {
    const auto center = makeCenter(group_);
    std::atomic<int> calls = 0;
    Latch sentinel;
    center->addObserver("org.example.history.clear", [&] { ++calls; }, MissedPosts::ignore);
    center->addObserver("sentinel", [&] { sentinel.open(); }, MissedPosts::ignore);

    // Creating the file raises more than one event for this one post.
    ASSERT_TRUE(center->post("org.example.history.clear"));
    ASSERT_TRUE(center->post("sentinel"));

    ASSERT_TRUE(sentinel.waitOpen());
    EXPECT_EQ(calls, 1);
}

TEST_F(InotifyCenterTest, RemovingAnObserverWhileItsCallbackRunsWaitsForIt) {
    const auto center = makeCenter(group_);
    Latch entered;
    Latch release;
    // Freed by the remover as soon as removeObserver returns; if removal did not wait, the
    // callback would increment freed memory.
    auto owned = std::make_unique<std::atomic<int>>(0);
    std::atomic<bool> callbackFinished = false;
    const auto id = center->addObserver("n", [&, counter = owned.get()] {
        entered.open();
        EXPECT_TRUE(release.waitOpen());
        ++*counter;  // freed right after removal returns
        callbackFinished = true;
    }, MissedPosts::ignore);
    ASSERT_TRUE(center->post("n"));
    // From here the callback is running and held at `release`, so the removal starts against a
    // call already under way.
    ASSERT_TRUE(entered.waitOpen());

    // A plain bool will do: the remover writes it, and it is read after the join.
    bool finishedBeforeRemovalReturned = false;
    std::thread remover([&] {
        center->removeObserver(id);
        finishedBeforeRemovalReturned = callbackFinished;
        owned.reset();
    });
    release.open();
    remover.join();

    EXPECT_TRUE(finishedBeforeRemovalReturned);
}

// Gives 0 when the setting cannot be read, which the test below takes as a reason to skip.
int maximumQueuedEvents() {
    std::ifstream in("/proc/sys/fs/inotify/max_queued_events");
    int maximum = 0;
    in >> maximum;
    return maximum;
}

// Posts made while the watch is gone or events were dropped are unknown: only
// an observer whose call is harmless without a post may run then.
TEST_F(InotifyCenterTest, ALostWatchCallsOnlyObserversThatLookAgain) {
    const int queueLimit = maximumQueuedEvents();
    if (queueLimit <= 0 || queueLimit > 1'000'000) GTEST_SKIP() << "cannot overflow an inotify queue of " << queueLimit;
    struct Case {
        const char* how;
        // Must leave the centre having lost posts. The latches serve the overflow case; removing
        // the directory does not need them.
        std::function<void(InotifyCenter&, Latch& busy, Latch& release)> loseWatch;
    };
    const fs::path directory = directory_;
    const std::vector<Case> cases = {
        {"directory removed", [&](InotifyCenter&, Latch&, Latch&) { fs::remove_all(directory); }},
        {"queue overflowed",
         [&](InotifyCenter& center, Latch& busy, Latch& release) {
             // The delivery thread waits in a callback while more events
             // arrive than the kernel keeps.
             ASSERT_TRUE(center.post("busy"));
             // Once `busy` opens, the delivery thread is inside the callback and reads no more
             // events until `release` opens.
             ASSERT_TRUE(busy.waitOpen());
             // Two names in turn, because inotify merges an event with the one queued just before
             // it when they are identical; a single name would never fill the queue.
             const std::string names[2] = {directory / "even", directory / "odd"};
             // Runs one time more than the limit: with a limit of 16384, 16385 closes are made,
             // and each raises one watched event.
             for (int post = 0; post <= queueLimit; ++post) {
                 const int fd = ::open(names[post % 2].c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
                 ASSERT_GE(fd, 0);
                 ::close(fd);
             }
             // The thread now reads the backlog, meets the overflow event and dispatches missed
             // posts.
             release.open();
         }},
    };
    for (const auto& [how, loseWatch] : cases) {
        SCOPED_TRACE(how);
        InotifyCenter center(directory_, group_, log::Logger(sink_, "test", "notifications"), 5ms);
        std::atomic<int> lookAgainCalls = 0;
        std::atomic<int> destructiveCalls = 0;
        Latch lookedAgain;
        Latch busy;
        Latch release;
        Latch sentinel;
        center.addObserver("rules", [&] {
            if (++lookAgainCalls == 1) lookedAgain.open();
        }, MissedPosts::lookAgain);
        center.addObserver("clear", [&] { ++destructiveCalls; }, MissedPosts::ignore);
        center.addObserver("busy", [&] {
            busy.open();
            EXPECT_TRUE(release.waitOpen());
        }, MissedPosts::ignore);
        center.addObserver("sentinel", [&] { sentinel.open(); }, MissedPosts::ignore);

        loseWatch(center, busy, release);
        ASSERT_TRUE(lookedAgain.waitOpen());
        // By now the directory is watched, again or still, so the sentinel's event arrives. Its
        // delivery also shows that the missed-posts dispatch has passed "clear" by.
        ASSERT_TRUE(center.post("sentinel"));
        ASSERT_TRUE(sentinel.waitOpen());
        EXPECT_EQ(destructiveCalls, 0);
    }
}

// A group member may put a link at the directory's name, before the centre
// starts or while it runs; root must never change or watch what it leads to.
class PlantedNotificationDirectory : public InotifyCenterTest {
protected:
    void SetUp() override {
        InotifyCenterTest::SetUp();
        fs::create_directory(victim_);
        // Differs from the 2770 the centre gives its own directory, so a centre that took the
        // victim for its own would show in the mode.
        fs::permissions(victim_, fs::perms(0755));
        victimBefore_ = statusOf(victim_);
        // Root could give the victim any group; others only one of their own.
        centreGroup_ = ::geteuid() == 0 && ::getgrnam("nogroup") != nullptr ? "nogroup" : group_;
    }

    // `struct` is needed because a function is named stat as well. EXPECT, not ASSERT, since
    // ASSERT cannot be used in a function that returns a value.
    static struct stat statusOf(const fs::path& path) {
        struct stat status {};
        EXPECT_EQ(::stat(path.c_str(), &status), 0);
        return status;
    }

    void expectVictimUnchanged() const {
        const struct stat now = statusOf(victim_);
        // Mode and group are what the centre sets on a directory it takes as its own.
        EXPECT_EQ(now.st_mode & 07777, victimBefore_.st_mode & 07777);
        EXPECT_EQ(now.st_gid, victimBefore_.st_gid);
    }

    fs::path victim_ = temporary_.root() / "victim";
    struct stat victimBefore_ {};
    std::string centreGroup_;
};

TEST_F(PlantedNotificationDirectory, ALinkPlantedBeforeStartIsMovedAsideNotFollowed) {
    fs::create_symlink(victim_, directory_);
    const auto center = makeCenter(centreGroup_);
    std::atomic<int> throughLink = 0;
    Latch sentinel;
    center->addObserver("n", [&] { ++throughLink; }, MissedPosts::ignore);
    center->addObserver("sentinel", [&] { sentinel.open(); }, MissedPosts::ignore);

    { std::ofstream(victim_ / "n") << "x"; }  // a post, were the link's target watched
    // Both names would arrive through one inotify queue, so a watched write to the victim would be
    // delivered before this.
    ASSERT_TRUE(center->post("sentinel"));

    ASSERT_TRUE(sentinel.waitOpen());
    EXPECT_EQ(throughLink, 0);
    expectVictimUnchanged();
    // The name now holds a real directory with the centre's own mode, and the sentinel's file was
    // made there and not in the victim.
    EXPECT_FALSE(fs::is_symlink(directory_));
    EXPECT_EQ(statusOf(directory_).st_mode & 07777, 02770u);
    EXPECT_FALSE(fs::exists(victim_ / "sentinel"));
}

TEST_F(PlantedNotificationDirectory, ALinkSwappedInWhileCentresStartAndPostNeverLeadsThere) {
    const fs::path shared = directory_.parent_path();
    const fs::path bait = shared / "bait";
    std::atomic<bool> stop = false;
    // Swaps the directory and a link to the victim, back and forth.
    std::thread swapper([&] {
        while (!stop) {
            std::error_code ignored;
            // Fails when `bait` already exists, which is expected after an exchange: it then holds
            // whatever the directory's name held before. The exchange needs both names to exist
            // and swaps them in one step, so it leaves no moment with either name absent.
            fs::create_symlink(victim_, bait, ignored);
            (void)::renameat2(AT_FDCWD, directory_.c_str(), AT_FDCWD, bait.c_str(), RENAME_EXCHANGE);
        }
    });
    // Many rounds, so that the swap falls at different points of opening, watching and posting. A
    // post may fail while the link holds the name, so its result is not checked; what counts is
    // the victim afterwards.
    for (int round = 0; round < 200; ++round) {
        const auto center = makeCenter(centreGroup_);
        center->addObserver("n", [] {}, MissedPosts::ignore);
        (void)center->post("n");
    }
    stop = true;
    swapper.join();

    expectVictimUnchanged();
    // A post that followed the link would have left a file "n" here.
    EXPECT_TRUE(fs::is_empty(victim_));
}

// The app posts as a user, the filter daemon observes as root; only members
// of the shared group may post.
class CrossUserPosting : public InotifyCenterTest {
protected:
    void SetUp() override {
        if (::geteuid() != 0) BRACKENFOLD_REQUIREMENT_MISSING() << "needs root to post as another user";
        InotifyCenterTest::SetUp();
        // Let other users reach the shared directory; the group decides the rest.
        fs::permissions(temporary_.root(), fs::perms(0755));
        // Others may pass through but not write, so the child can neither create nor replace the
        // notification directory and has to use root's.
        fs::permissions(temporary_.root() / "shared", fs::perms(0775));
    }
};

TEST_F(CrossUserPosting, MemberOfTheGroupReachesARootObserver) {
    const auto center = makeCenter("nogroup");
    Latch delivered;
    // Has to come before the child's post: as root it creates the directory with group "nogroup"
    // and mode 2770, which lets the child in through its group.
    center->addObserver("org.example.diagnostics.purge", [&] { delivered.open(); }, MissedPosts::ignore);

    EXPECT_EQ(postFromAnotherProcess(directory_, "nogroup", "org.example.diagnostics.purge",
                                     Identity{nobody, nogroup}),
              0);
    EXPECT_TRUE(delivered.waitOpen(1s));
}

TEST_F(CrossUserPosting, OutsiderCannotPost) {
    const auto center = makeCenter("root");
    ASSERT_TRUE(center->post("org.example.history.clear"));  // the directory and file exist

    // One name whose file exists and one that would have to be created, since opening and creating
    // are separate steps of a post. Status 1 is the tool's own failure; 3 or 4 would mean the
    // child never got as far as running it.
    EXPECT_EQ(postFromAnotherProcess(directory_, "root", "org.example.history.clear", Identity{nobody, nogroup}), 1);
    EXPECT_EQ(postFromAnotherProcess(directory_, "root", "org.example.other", Identity{nobody, nogroup}), 1);
}

}  // namespace
}  // namespace brackenfold::platform::notify
