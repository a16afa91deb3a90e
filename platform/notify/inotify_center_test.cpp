#include "platform/notify/inotify_center.hpp"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "platform/log/capturing_sink.hpp"
#include "platform/notify/test_latch.hpp"
#include "platform/paths/temporary_location.hpp"

namespace brackenfold::platform::notify {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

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
        if (as && (::setgroups(0, nullptr) != 0 || ::setgid(as->group) != 0 || ::setuid(as->user) != 0)) _exit(3);
        ::execl(NOTIFY_POST_TOOL, NOTIFY_POST_TOOL, directory.c_str(), group.c_str(), name.c_str(),
                static_cast<char*>(nullptr));
        _exit(4);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

class InotifyCenterTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(temporary_.root() / "shared"); }

    std::unique_ptr<InotifyCenter> makeCenter(const std::string& group) {
        return std::make_unique<InotifyCenter>(directory_, group, log::Logger(sink_, "test", "notifications"));
    }

    paths::TemporaryLocation temporary_;
    fs::path directory_ = temporary_.root() / "shared" / "notifications";
    std::string group_ = paths::effectiveGroupName();
    std::shared_ptr<log::CapturingSink> sink_ = std::make_shared<log::CapturingSink>();
};

TEST_F(InotifyCenterTest, PostFromAnotherProcessArrivesWithinASecond) {
    const auto center = makeCenter(group_);
    Latch delivered;
    center->addObserver("org.example.rulesChanged", [&] { delivered.open(); });

    EXPECT_EQ(postFromAnotherProcess(directory_, group_, "org.example.rulesChanged"), 0);

    EXPECT_TRUE(delivered.waitOpen(1s));
}

TEST_F(InotifyCenterTest, ObserversStartedBeforeTheSharedDirectoryExistsCatchUp) {
    fs::remove_all(temporary_.root() / "shared");
    InotifyCenter center(directory_, group_, log::Logger(sink_, "test", "notifications"), 5ms);
    Latch lookedAgain;
    Latch delivered;
    int calls = 0;  // only the delivery thread touches it
    center.addObserver("n", [&] {
        if (++calls == 1) lookedAgain.open();
        else delivered.open();
    });
    ASSERT_FALSE(sink_->records().empty());  // the missing directory was reported

    fs::create_directories(temporary_.root() / "shared");
    ASSERT_TRUE(lookedAgain.waitOpen());
    ASSERT_EQ(postFromAnotherProcess(directory_, group_, "n"), 0);
    EXPECT_TRUE(delivered.waitOpen(1s));
}

TEST_F(InotifyCenterTest, PostCreatesAGroupOnlyDirectoryAndFile) {
    const auto center = makeCenter(group_);
    ASSERT_TRUE(center->post("org.example.history.clear"));

    struct stat status {};
    ASSERT_EQ(::stat(directory_.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 02770u);
    ASSERT_EQ(::stat((directory_ / "org.example.history.clear").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0660u);
}

TEST_F(InotifyCenterTest, PostAfterRemovalCallsNothing) {
    const auto center = makeCenter(group_);
    std::atomic<int> removedCalls = 0;
    Latch sentinel;
    const auto removed = center->addObserver("removed", [&] { ++removedCalls; });
    center->addObserver("sentinel", [&] { sentinel.open(); });
    center->removeObserver(removed);

    ASSERT_TRUE(center->post("removed"));
    ASSERT_TRUE(center->post("sentinel"));

    // Events arrive in order, so once the sentinel is delivered the first post was handled.
    ASSERT_TRUE(sentinel.waitOpen());
    EXPECT_EQ(removedCalls, 0);
}

TEST_F(InotifyCenterTest, TheFirstPostOfANameIsDeliveredOnce) {
    const auto center = makeCenter(group_);
    std::atomic<int> calls = 0;
    Latch sentinel;
    center->addObserver("org.example.history.clear", [&] { ++calls; });
    center->addObserver("sentinel", [&] { sentinel.open(); });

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
    auto owned = std::make_unique<std::atomic<int>>(0);
    std::atomic<bool> callbackFinished = false;
    const auto id = center->addObserver("n", [&, counter = owned.get()] {
        entered.open();
        EXPECT_TRUE(release.waitOpen());
        ++*counter;  // freed right after removal returns
        callbackFinished = true;
    });
    ASSERT_TRUE(center->post("n"));
    ASSERT_TRUE(entered.waitOpen());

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

TEST_F(InotifyCenterTest, PlantedLinkAtANameIsNotFollowed) {
    const auto center = makeCenter(group_);
    ASSERT_TRUE(center->post("warm-up"));
    const fs::path victim = temporary_.root() / "victim";
    { std::ofstream(victim) << "keep"; }
    fs::create_symlink(victim, directory_ / "n");

    EXPECT_FALSE(center->post("n"));
    EXPECT_FALSE(center->post("../victim"));
    EXPECT_EQ(fs::file_size(victim), 4u);
}

// The app posts as a user, the filter daemon observes as root; only members
// of the shared group may post.
class CrossUserPosting : public InotifyCenterTest {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to post as another user";
        InotifyCenterTest::SetUp();
        // Let other users reach the shared directory; the group decides the rest.
        fs::permissions(temporary_.root(), fs::perms(0755));
        fs::permissions(temporary_.root() / "shared", fs::perms(0775));
    }
};

TEST_F(CrossUserPosting, MemberOfTheGroupReachesARootObserver) {
    const auto center = makeCenter("nogroup");
    Latch delivered;
    center->addObserver("org.example.diagnostics.purge", [&] { delivered.open(); });

    EXPECT_EQ(postFromAnotherProcess(directory_, "nogroup", "org.example.diagnostics.purge",
                                     Identity{nobody, nogroup}),
              0);
    EXPECT_TRUE(delivered.waitOpen(1s));
}

TEST_F(CrossUserPosting, OutsiderCannotPost) {
    const auto center = makeCenter("root");
    ASSERT_TRUE(center->post("org.example.history.clear"));  // the directory and file exist

    EXPECT_EQ(postFromAnotherProcess(directory_, "root", "org.example.history.clear", Identity{nobody, nogroup}), 1);
    EXPECT_EQ(postFromAnotherProcess(directory_, "root", "org.example.other", Identity{nobody, nogroup}), 1);
}

}  // namespace
}  // namespace brackenfold::platform::notify
