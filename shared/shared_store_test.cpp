/*
 * Runs the store against real files in a temporary tree, with a simulated notification centre that
 * counts posts. The cases cover where documents land, their modes and groups, the fall-back to the
 * private mirror, links and pipes found under the expected names, and the round trip of live
 * flows. Tests about other accounts must start as root: they fork a child that gives up its rights
 * before it acts, while the parent keeps its own to prepare and inspect the files.
 */
#include "shared/shared_store.hpp"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <utility>
#include <vector>

#include "platform/paths/directory.hpp"
#include "shared/test_support.hpp"
#include "platform/testing/requirement.hpp"

namespace brackenfold::shared {
namespace {

using namespace testing;

// The store checks encoding but not JSON structure, so any UTF-8 text would serve; one test below
// writes just "old".
constexpr std::string_view rulesDocument = R"({"version":1,"default":"SilentAllow","rules":[]})";

// Uses lstat, so for a link it gives the link's own group. When the call fails the test is marked
// as failed and the zeroed status gives group 0.
gid_t groupOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0);
    return status.st_gid;
}

// Members are initialised in declaration order: the store copies the location and refers to the
// centre, so both must stand before it, and the temporary tree before the location taken from it.
class SharedStoreTest : public ::testing::Test {
protected:
    // Stores made here share the fixture's centre, so rulesPosts() counts their posts as well.
    SharedStore storeAt(platform::paths::SharedLocation location) { return SharedStore(std::move(location), center_); }

    fs::path rulesFile() const { return location_.directory / "rules.json"; }
    // Usable only while the fixture's location has a container, since the optional is dereferenced
    // unchecked.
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

    // 02770 is full access for owner and group plus the set-group-ID bit 02000, through which new
    // files take the directory's group.
    EXPECT_EQ(modeOf(location_.directory), 02770u);
    EXPECT_EQ(groupOf(location_.directory), platform::paths::groupId(location_.groupName));
    EXPECT_EQ(contentOf(rulesFile()), rulesDocument);
    EXPECT_EQ(modeOf(rulesFile()), 0660u);
    EXPECT_EQ(contentOf(mirrorFile()), rulesDocument);
    EXPECT_EQ(rulesPosts(), 1);
    EXPECT_EQ(store_.readRulesJSON(), rulesDocument);
}

TEST_F(SharedStoreTest, AnUnwritableDirectoryStillGetsTheMirrorAndTheNotification) {
    writeFile(temporary_.root() / "regular", "");
    auto location = location_;
    // A path that runs through a regular file can be neither opened nor created, even by root.
    // Permission bits would not stop a test run as root, so this makes the failure the same for
    // every account.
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
    // Leaves the directory open to reading and entry by everyone but writable by root alone, so
    // the child can reach the document and fails only at replacing it.
    fs::permissions(location_.directory, fs::perms(0755));

    const pid_t child = ::fork();
    if (child == 0) {
        // Groups go before the user id, because after setuid the process may no longer change
        // them. Exit code 3 marks a failed drop, apart from 1 for a failed check. _exit ends the
        // child without running the exit handlers and destructors it inherited from the parent.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(3);
        // The child needs its own centre: after the fork its memory is separate, so a post made
        // here would never show in the parent's count. That is also why the result travels back as
        // an exit code.
        platform::notify::SimulatedCenter center;
        auto location = location_;
        // Without a container there is no mirror to write, so the child tests only the shared
        // write and the post.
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

    // Empty is valid UTF-8, so the mirror's text must not appear here.
    writeFile(rulesFile(), "");
    EXPECT_EQ(store_.readRulesJSON(), "");

    // A missing shared file falls back just as unreadable bytes do.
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

    // 0xc3 opens a two-byte UTF-8 sequence whose second byte is not there, so the text is invalid,
    // and no mirror exists to take over.
    writeFile(rulesFile(), "\xc3");
    EXPECT_EQ(store.readRulesJSON(), std::nullopt);
}

TEST_F(SharedStoreTest, EveryWriteResetsTheModesItOwns) {
    ASSERT_TRUE(store_.writeRules(rulesDocument));
    ::chmod(rulesFile().c_str(), 0600);
    ::chmod(location_.directory.c_str(), 0700);
    // The directory was just cut to 0700, losing the set-group-ID bit and the group's access, and
    // the document to 0600. One ordinary write must bring both back.
    ASSERT_TRUE(store_.writeRules(rulesDocument));
    EXPECT_EQ(modeOf(rulesFile()), 0660u);
    EXPECT_EQ(modeOf(location_.directory), 02770u);

    ASSERT_TRUE(store_.writeFlows({}));
    ::chmod((location_.directory / "flows.json").c_str(), 0600);
    ASSERT_TRUE(store_.writeFlows({}));
    EXPECT_EQ(modeOf(location_.directory / "flows.json"), 0640u);
    EXPECT_EQ(contentOf(location_.directory / "flows.json"), "[]");
}

// A member's document gets the document's mode back; a file only linked in
// (root's, of another group) is not the document's to change.
TEST_F(SharedStoreTest, OnlyADocumentOfTheGroupGetsItsModeBack) {
    if (::geteuid() != 0) BRACKENFOLD_REQUIREMENT_MISSING() << "needs root to give a file to another account";
    const gid_t group = *platform::paths::groupId(location_.groupName);
    constexpr gid_t anotherGroup = 42;
    // If the shared group were this same number, the second case would no longer test a foreign
    // group.
    ASSERT_NE(group, anotherGroup);
    const struct {
        const char* what;
        uid_t owner;
        gid_t group;
        mode_t modeAfter;
    } cases[] = {
        {"a member's", 65534, group, 0660},
        {"root's, of another group", 0, anotherGroup, 0604},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(store_.writeRules(rulesDocument));
        ASSERT_EQ(::chown(rulesFile().c_str(), c.owner, c.group), 0);
        // 0604 is not a mode the store sets, so a repaired file can be told from an untouched one:
        // the member's file ends at 0660, the other stays at 0604.
        ASSERT_EQ(::chmod(rulesFile().c_str(), 0604), 0);

        store_.ensureSharedDirWritable();

        EXPECT_EQ(groupOf(rulesFile()), c.group);
        EXPECT_EQ(modeOf(rulesFile()), c.modeAfter);
        fs::remove(rulesFile());
    }
}

TEST_F(SharedStoreTest, AMissingGroupIsIgnored) {
    auto location = location_;
    location.groupName = "no-such-group-here";
    EXPECT_TRUE(storeAt(location).writeRules(rulesDocument));
    // The mode is applied even though there is no group to set with it.
    EXPECT_EQ(modeOf(location_.directory), 02770u);
}

TEST_F(SharedStoreTest, PlantedLinksLeaveTheirTargetsUntouched) {
    ASSERT_TRUE(store_.writeRules(rulesDocument));
    const fs::path victim = temporary_.root() / "victim";
    writeFile(victim, "precious");
    ::chmod(victim.c_str(), 0600);
    for (const char* name : {"rules.json", "flows.json"}) {
        // The real file has to go first, since a link cannot be created under a name already in
        // use.
        fs::remove(location_.directory / name);
        fs::create_symlink(victim, location_.directory / name);
    }

    store_.ensureSharedDirWritable();
    EXPECT_EQ(store_.readRulesJSON(), rulesDocument);  // not the victim: the mirror
    EXPECT_EQ(store_.readFlows(), std::nullopt);
    // Replacing by rename swaps the link itself for a new file instead of writing through it,
    // which the link checks at the end confirm.
    EXPECT_TRUE(store_.writeRules(rulesDocument));
    EXPECT_TRUE(store_.writeFlows({}));

    EXPECT_EQ(contentOf(victim), "precious");
    // Following the rules.json link while repairing modes could have turned the victim's 0600 into
    // 0660.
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
    // Writes through the returned handle, as the history writer does, and gives the reader below
    // something to find.
    ASSERT_TRUE(written->replace("history.db", "rows", 0640, platform::paths::Durability::atomicOnly));
    ::chmod(history.c_str(), 0700);
    // The mode was changed to 0700 just before. A reader that repaired the directory would put
    // back 0750, so the unchanged 0700 at the end shows that it only looks.
    const auto read = store_.readHistoryDirectory();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->readRegular("history.db"), "rows");
    EXPECT_EQ(modeOf(history), 0700u);
}

TEST_F(SharedStoreTest, APlantedHistoryLinkIsMovedAsideAndItsTargetKept) {
    // Creates the shared directory without a history entry, leaving the name free for the link.
    store_.ensureSharedDirWritable();
    const fs::path victim = temporary_.root() / "victim";
    fs::create_directory(victim);
    ::chmod(victim.c_str(), 0755);
    fs::create_symlink(victim, store_.historyDirectoryPath());

    const auto history = store_.historyDirectory();

    ASSERT_TRUE(history);
    EXPECT_FALSE(fs::is_symlink(store_.historyDirectoryPath()));
    EXPECT_EQ(modeOf(store_.historyDirectoryPath()), 0750u);
    // Had the link been followed, the victim would now carry the history mode 0750 instead of
    // 0755.
    EXPECT_EQ(modeOf(victim), 0755u);
    ASSERT_TRUE(history->replace("history.db", "rows", 0640, platform::paths::Durability::atomicOnly));
    // The file written through the handle must land in the new directory; an empty victim shows
    // that the handle does not lead to the old target.
    EXPECT_TRUE(fs::is_empty(victim));
}

TEST_F(SharedStoreTest, APlantedFifoNeverBlocksTheReader) {
    fs::create_directories(location_.directory);
    fs::create_directories(*location_.appGroupContainer);
    writeFile(mirrorFile(), "mirror");
    // Opening a pipe for reading normally waits until someone opens it for writing. Nobody does
    // here, so a reader that blocked would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(rulesFile().c_str(), 0666), 0);

    EXPECT_EQ(store_.readRulesJSON(), "mirror");
}

TEST_F(SharedStoreTest, FlowsRoundTripAndBadFilesReadAsNothing) {
    EXPECT_EQ(store_.readFlows(), std::nullopt);
    const std::vector<SharedFlow> flows = {SharedFlow{.id = 1, .processName = "curl", .ip = "192.0.2.1",
                                                      .port = 443, .proto = "tcp", .state = "allowed"}};
    ASSERT_TRUE(store_.writeFlows(flows));
    EXPECT_EQ(store_.readFlows(), flows);

    // Three ways to be unreadable: no JSON at all, an element without most required keys, and a
    // byte that is not UTF-8.
    for (const std::string& content : {std::string(""), std::string("[{\"id\":1}]"), std::string("[\xff]")}) {
        writeFile(location_.directory / "flows.json", content);
        EXPECT_EQ(store_.readFlows(), std::nullopt) << content;
    }
}

// Runs `check` in a child that is the unprivileged account with only the
// supplementary groups `groups`; its result is the child's.
bool runAsNobody(const std::vector<gid_t>& groups, const std::function<bool()>& check) {
    const pid_t child = ::fork();
    if (child == 0) {
        // The primary group is dropped too, so any group access the child has left comes from the
        // list passed in.
        if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(3);
        // The check runs on the child's copy of the parent's memory, so whatever it changes there
        // is lost; only its verdict returns.
        _exit(check() ? 0 : 1);
    }
    int status = 0;
    // A child killed by a signal, one that could not drop its rights and one whose check failed
    // all give false.
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(SharedFiles, OnlyRootAndTheGroupReadThem) {
    if (::geteuid() != 0) BRACKENFOLD_REQUIREMENT_MISSING() << "needs root to drop to another user";
    SharedWorld world;
    // Others must be able to pass through the root of the tree; otherwise the outsider would be
    // stopped there and the shared directory's own mode would go untested.
    fs::permissions(world.temporary.root(), fs::perms(0755));
    const SharedStore store(world.location(), world.center);
    // What each writer leaves there, through its own path.
    ASSERT_TRUE(store.writeRules(rulesDocument));
    ASSERT_TRUE(store.writeFlows({SharedFlow{.id = 1, .processName = "curl", .ip = "192.0.2.1", .port = 443,
                                             .proto = "tcp", .state = "allowed"}}));
    // Stands in for the naming helper, whose file the store has no method to write.
    const auto shared = platform::paths::Directory::open(world.directory());
    ASSERT_TRUE(shared->replace(SharedStore::sniNamesFileName, "{}", SharedStore::sniNamesMode,
                                platform::paths::Durability::atomicOnly));
    std::vector<fs::path> files = {world.directory() / "rules.json", world.directory() / "flows.json",
                                   world.directory() / "sni-names.json"};
    for (const auto subsystem : {DiagnosticSubsystem::app, DiagnosticSubsystem::extensionFilter}) {
        const auto log = world.makeLog(subsystem);
        log->info(DiagnosticEvent::launch, [] { return "started"; });
        // The log has to be on disk before the children try to open it.
        log->flushNow(std::chrono::seconds(1));
        files.push_back(log->currentPath());
    }
    const auto history = store.historyDirectory();
    ASSERT_TRUE(history);
    // Without this check a file that was never created would count as withheld, since opening it
    // fails as well.
    for (const auto& file : files) ASSERT_TRUE(fs::is_regular_file(file)) << file;
    const auto readsAll = [&] {
        for (const auto& file : files) {
            const int fd = ::open(file.c_str(), O_RDONLY);
            if (fd < 0) return false;
            ::close(fd);
        }
        const auto listed = platform::paths::Directory::open(store.historyDirectoryPath());
        return listed.has_value();
    };
    // True only when every open fails; a single readable file is enough to make it false. The
    // directories are tried last, by the same rule.
    const auto readsNothing = [&] {
        for (const auto& file : files) {
            const int fd = ::open(file.c_str(), O_RDONLY);
            if (fd >= 0) return false;
        }
        return !platform::paths::Directory::open(world.directory()) &&
               !platform::paths::Directory::open(store.historyDirectoryPath());
    };

    EXPECT_TRUE(runAsNobody({}, readsNothing)) << "an account outside the group";
    // Both children run under the same user id and differ only in this supplementary group, so the
    // change in outcome comes from membership alone.
    EXPECT_TRUE(runAsNobody({*platform::paths::groupId(world.location().groupName)}, readsAll)) << "a member";
}

TEST(SharedFiles, AnEarlierInstallsFilesAreWithheldFromOthersAsTheOwnerStarts) {
    SharedWorld world;
    const fs::path directory = world.directory();
    fs::create_directories(directory);
    ::chmod(directory.c_str(), 02775);
    // Modes as an older install left them, each with read access for others, which is the last
    // octal digit.
    const std::pair<const char*, mode_t> earlier[] = {
        {"rules.json", 0664}, {"flows.json", 0644}, {"sni-names.json", 0644}, {"diagnostics-filter.1.log", 0644}};
    for (const auto& [name, mode] : earlier) {
        writeFile(directory / name, "kept");
        ::chmod((directory / name).c_str(), mode);
    }

    // The test's own account created the directory and the files, so it counts as the owner and
    // root is not needed.
    SharedStore(world.location(), world.center).ensureSharedDirWritable();

    EXPECT_EQ(modeOf(directory), 02770u);
    for (const auto& [name, mode] : earlier) {
        // The mask clears the bits for others and keeps the rest: 0664 becomes 0660 and 0644
        // becomes 0640.
        EXPECT_EQ(modeOf(directory / name), mode & 0770) << name;
        EXPECT_EQ(contentOf(directory / name), "kept") << name;
    }
}

}  // namespace
}  // namespace brackenfold::shared
