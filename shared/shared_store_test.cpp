#include "shared/shared_store.hpp"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/paths/directory.hpp"
#include "shared/test_support.hpp"
#include "platform/testing/requirement.hpp"

namespace brackenfold::shared {
namespace {

using namespace testing;

constexpr std::string_view rulesDocument = R"({"version":1,"default":"SilentAllow","rules":[]})";

gid_t groupOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0);
    return status.st_gid;
}

class SharedStoreTest : public ::testing::Test {
protected:
    SharedStore storeAt(platform::paths::SharedLocation location) { return SharedStore(std::move(location), center_); }

    fs::path rulesFile() const { return location_.directory / "rules.json"; }
    fs::path mirrorFile() const { return *location_.appGroupContainer / "rules.json"; }
    int rulesPosts() const { return center_.postCount(SharedStore::rulesChangedNotification()); }

    platform::paths::TemporaryLocation temporary_;
    platform::paths::SharedLocation location_ = temporary_.location();
    platform::notify::SimulatedCenter center_;
    SharedStore store_{location_, center_};
};

TEST_F(SharedStoreTest, FirstRunCreatesTheDirectoryTheDocumentAndTheMirror) {
    ASSERT_FALSE(fs::exists(location_.directory));

    EXPECT_TRUE(store_.writeRules(rulesDocument));

    EXPECT_EQ(modeOf(location_.directory), 02775u);
    EXPECT_EQ(groupOf(location_.directory), platform::paths::groupId(location_.groupName));
    EXPECT_EQ(contentOf(rulesFile()), rulesDocument);
    EXPECT_EQ(modeOf(rulesFile()), 0664u);
    EXPECT_EQ(contentOf(mirrorFile()), rulesDocument);
    EXPECT_EQ(rulesPosts(), 1);
    EXPECT_EQ(store_.readRulesJSON(), rulesDocument);
}

TEST_F(SharedStoreTest, AnUnwritableDirectoryStillGetsTheMirrorAndTheNotification) {
    writeFile(temporary_.root() / "regular", "");
    auto location = location_;
    location.directory = temporary_.root() / "regular" / "shared";
    const auto store = storeAt(location);

    EXPECT_FALSE(store.writeRules(rulesDocument));

    EXPECT_EQ(contentOf(mirrorFile()), rulesDocument);
    EXPECT_EQ(rulesPosts(), 1);
    EXPECT_EQ(store.readRulesJSON(), rulesDocument);  // from the mirror
    EXPECT_FALSE(store.writeFlows({}));
}

TEST_F(SharedStoreTest, AUserOutsideTheDirectoryCannotWriteIt) {
    if (::geteuid() != 0) BRACKENFOLD_REQUIREMENT_MISSING() << "needs root to drop to another user";
    // The directory exists, owned by root, not writable by the child's user.
    fs::permissions(temporary_.root(), fs::perms(0755));
    ASSERT_TRUE(store_.writeRules("old"));
    fs::permissions(location_.directory, fs::perms(0755));

    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(3);
        platform::notify::SimulatedCenter center;
        auto location = location_;
        location.appGroupContainer = std::nullopt;
        const SharedStore store(location, center);
        const bool written = store.writeRules(rulesDocument);
        const bool posted = center.postCount(SharedStore::rulesChangedNotification()) == 1;
        _exit(!written && posted ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(contentOf(rulesFile()), "old");
}

TEST_F(SharedStoreTest, ReadingFallsBackToTheMirrorOnlyForUnreadableBytes) {
    fs::create_directories(location_.directory);
    fs::create_directories(*location_.appGroupContainer);
    writeFile(mirrorFile(), "mirror");

    writeFile(rulesFile(), "not \xff UTF-8");
    EXPECT_EQ(store_.readRulesJSON(), "mirror");

    writeFile(rulesFile(), "");
    EXPECT_EQ(store_.readRulesJSON(), "");

    fs::remove(rulesFile());
    EXPECT_EQ(store_.readRulesJSON(), "mirror");

    fs::remove(mirrorFile());
    EXPECT_EQ(store_.readRulesJSON(), std::nullopt);
}

TEST_F(SharedStoreTest, WithoutAMirrorOnlyTheSharedCopyCounts) {
    auto location = location_;
    location.appGroupContainer = std::nullopt;
    const auto store = storeAt(location);

    EXPECT_TRUE(store.writeRules(rulesDocument));
    EXPECT_FALSE(fs::exists(temporary_.root() / "container"));
    EXPECT_EQ(rulesPosts(), 1);

    writeFile(rulesFile(), "\xc3");
    EXPECT_EQ(store.readRulesJSON(), std::nullopt);
}

TEST_F(SharedStoreTest, EveryWriteResetsTheModesItOwns) {
    ASSERT_TRUE(store_.writeRules(rulesDocument));
    ::chmod(rulesFile().c_str(), 0600);
    ::chmod(location_.directory.c_str(), 0700);
    ASSERT_TRUE(store_.writeRules(rulesDocument));
    EXPECT_EQ(modeOf(rulesFile()), 0664u);
    EXPECT_EQ(modeOf(location_.directory), 02775u);

    ASSERT_TRUE(store_.writeFlows({}));
    ::chmod((location_.directory / "flows.json").c_str(), 0600);
    ASSERT_TRUE(store_.writeFlows({}));
    EXPECT_EQ(modeOf(location_.directory / "flows.json"), 0644u);
    EXPECT_EQ(contentOf(location_.directory / "flows.json"), "[]");
}

TEST_F(SharedStoreTest, TheGroupOfAnExistingDocumentIsReappliedFirst) {
    if (::geteuid() != 0) BRACKENFOLD_REQUIREMENT_MISSING() << "needs root to give a file to another group";
    ASSERT_TRUE(store_.writeRules(rulesDocument));
    ASSERT_EQ(::chown(rulesFile().c_str(), static_cast<uid_t>(-1), 65534), 0);

    store_.ensureSharedDirWritable();

    EXPECT_EQ(groupOf(rulesFile()), platform::paths::groupId(location_.groupName));
}

TEST_F(SharedStoreTest, AMissingGroupIsIgnored) {
    auto location = location_;
    location.groupName = "no-such-group-here";
    EXPECT_TRUE(storeAt(location).writeRules(rulesDocument));
    EXPECT_EQ(modeOf(location_.directory), 02775u);
}

TEST_F(SharedStoreTest, PlantedLinksLeaveTheirTargetsUntouched) {
    ASSERT_TRUE(store_.writeRules(rulesDocument));
    const fs::path victim = temporary_.root() / "victim";
    writeFile(victim, "precious");
    ::chmod(victim.c_str(), 0600);
    for (const char* name : {"rules.json", "flows.json"}) {
        fs::remove(location_.directory / name);
        fs::create_symlink(victim, location_.directory / name);
    }

    store_.ensureSharedDirWritable();
    EXPECT_EQ(store_.readRulesJSON(), rulesDocument);  // not the victim: the mirror
    EXPECT_EQ(store_.readFlows(), std::nullopt);
    EXPECT_TRUE(store_.writeRules(rulesDocument));
    EXPECT_TRUE(store_.writeFlows({}));

    EXPECT_EQ(contentOf(victim), "precious");
    EXPECT_EQ(modeOf(victim), 0600u);
    EXPECT_FALSE(fs::is_symlink(location_.directory / "rules.json"));
    EXPECT_FALSE(fs::is_symlink(location_.directory / "flows.json"));
}

TEST_F(SharedStoreTest, HistoryDirectoryIsTheWritersOwnAndReadersChangeNothing) {
    EXPECT_FALSE(store_.readHistoryDirectory());  // a reader creates nothing

    const auto written = store_.historyDirectory();

    ASSERT_TRUE(written);
    const fs::path history = store_.historyDirectoryPath();
    EXPECT_EQ(history, location_.directory / "history");
    EXPECT_EQ(modeOf(history), 0750u);
    EXPECT_EQ(groupOf(history), platform::paths::groupId(location_.groupName));
    ASSERT_TRUE(written->replace("history.db", "rows", 0640, platform::paths::Durability::atomicOnly));
    ::chmod(history.c_str(), 0700);
    const auto read = store_.readHistoryDirectory();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->readRegular("history.db"), "rows");
    EXPECT_EQ(modeOf(history), 0700u);
}

TEST_F(SharedStoreTest, APlantedHistoryLinkIsMovedAsideAndItsTargetKept) {
    store_.ensureSharedDirWritable();
    const fs::path victim = temporary_.root() / "victim";
    fs::create_directory(victim);
    ::chmod(victim.c_str(), 0755);
    fs::create_symlink(victim, store_.historyDirectoryPath());

    const auto history = store_.historyDirectory();

    ASSERT_TRUE(history);
    EXPECT_FALSE(fs::is_symlink(store_.historyDirectoryPath()));
    EXPECT_EQ(modeOf(store_.historyDirectoryPath()), 0750u);
    EXPECT_EQ(modeOf(victim), 0755u);
    ASSERT_TRUE(history->replace("history.db", "rows", 0640, platform::paths::Durability::atomicOnly));
    EXPECT_TRUE(fs::is_empty(victim));
}

TEST_F(SharedStoreTest, APlantedFifoNeverBlocksTheReader) {
    fs::create_directories(location_.directory);
    fs::create_directories(*location_.appGroupContainer);
    writeFile(mirrorFile(), "mirror");
    ASSERT_EQ(::mkfifo(rulesFile().c_str(), 0666), 0);

    EXPECT_EQ(store_.readRulesJSON(), "mirror");
}

TEST_F(SharedStoreTest, FlowsRoundTripAndBadFilesReadAsNothing) {
    EXPECT_EQ(store_.readFlows(), std::nullopt);
    const std::vector<SharedFlow> flows = {SharedFlow{.id = 1, .processName = "curl", .ip = "192.0.2.1",
                                                      .port = 443, .proto = "tcp", .state = "allowed"}};
    ASSERT_TRUE(store_.writeFlows(flows));
    EXPECT_EQ(store_.readFlows(), flows);

    for (const std::string& content : {std::string(""), std::string("[{\"id\":1}]"), std::string("[\xff]")}) {
        writeFile(location_.directory / "flows.json", content);
        EXPECT_EQ(store_.readFlows(), std::nullopt) << content;
    }
}

}  // namespace
}  // namespace brackenfold::shared
