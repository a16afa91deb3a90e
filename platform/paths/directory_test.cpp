/*
 * Plants links, FIFOs, directories and files of other owners under names that Directory is about
 * to use, then checks through plain path calls what became of them. The fixture gives each test a
 * fresh temporary location holding a directory, opened once in SetUp, and a victim file beside it
 * with known content and mode. Planted links lead to that victim, so a change to it shows that an
 * operation went through a link. Checks that need another owner or group run only as root. Tests
 * outside the fixture cover ordinary reading, appending, directory creation and group lookup.
 */
#include "platform/paths/directory.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "platform/paths/temporary_location.hpp"
#include "platform/testing/requirement.hpp"

namespace brackenfold::platform::paths {
namespace {

namespace fs = std::filesystem;

// Follows links, and yields an empty string for a missing file instead of failing, so only a
// comparison with non-empty text proves that a file is there.
std::string contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// The temporary stream closes at the end of the statement, so the content is in the file before
// the next step looks at it.
void writeFile(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// Uses lstat, so a link reports its own mode and not its target's. The mask 07777 keeps the set-id
// and sticky bits, which lets a mode such as 02770 be compared whole.
mode_t modeOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0);
    return status.st_mode & 07777;
}

// A directory with a file outside it that planted links point at.
class PlantedEntries : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(createDirectories(dir_, 0775));
        // The umask decides the mode at creation, so 0600 is set explicitly afterwards;
        // expectVictimUntouched compares with exactly that.
        writeFile(victim_, "precious");
        ::chmod(victim_.c_str(), 0600);
        auto opened = Directory::open(dir_);
        ASSERT_TRUE(opened);
        directory_.emplace(std::move(*opened));
    }

    // Checks the mode as well as the content, since an attribute change through a link would leave
    // the text alone. The victim must still exist at its path.
    void expectVictimUntouched() const {
        EXPECT_EQ(contentOf(victim_), "precious");
        EXPECT_EQ(modeOf(victim_), 0600u);
    }

    // Must stay declared before the two paths below, whose initialisers call its root().
    TemporaryLocation temporary_;
    fs::path dir_ = temporary_.root() / "dir";
    fs::path victim_ = temporary_.root() / "victim";
    // Bound to the directory opened in SetUp, not to its path: a test that removes and recreates
    // dir_ has to open it again.
    std::optional<Directory> directory_;
};

TEST_F(PlantedEntries, ReplaceSwapsOutALinkInsteadOfWritingThroughIt) {
    fs::create_symlink(victim_, dir_ / "rules.json");

    ASSERT_TRUE(directory_->replace("rules.json", "{}", 0664, Durability::flushedBeforeRename));

    expectVictimUntouched();
    // Reading the content back would follow a link, so the kind of entry is checked separately.
    EXPECT_FALSE(fs::is_symlink(dir_ / "rules.json"));
    EXPECT_EQ(contentOf(dir_ / "rules.json"), "{}");
    // Holds under any umask: with 022, a mode passed only at creation would end up as 0644.
    EXPECT_EQ(modeOf(dir_ / "rules.json"), 0664u);
}

TEST_F(PlantedEntries, ReplaceLeavesNoTemporaryFileBehind) {
    ASSERT_TRUE(directory_->replace("flows.json", "[]", 0644, Durability::atomicOnly));
    ASSERT_TRUE(directory_->replace("flows.json", "[1]", 0644, Durability::atomicOnly));

    // Lists the whole directory, so a leftover shows up whatever its name is.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"flows.json"});
    EXPECT_EQ(contentOf(dir_ / "flows.json"), "[1]");
}

TEST_F(PlantedEntries, AppendAndAttributesRefuseLinksOfEitherKind) {
    fs::create_symlink(victim_, dir_ / "symbolic.log");
    // Opening without following links does not stop a hard link, which is a regular file like any
    // other. What gives it away is the victim's link count, now 2.
    fs::create_hard_link(victim_, dir_ / "hard.log");

    for (const char* name : {"symbolic.log", "hard.log"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(directory_->append(name, "line\n", 0644));
        EXPECT_FALSE(directory_->setAttributes(name, 0666, std::nullopt));
    }
    expectVictimUntouched();
}

// Without the kernel's hard-link protection anyone may link root's files in
// here; once the file's own name is gone (a password file replaced on a
// password change) the link is the file's only name.
TEST_F(PlantedEntries, ALoneLinkToAFileMadeElsewhereIsNeitherWrittenNorChanged) {
    if (::geteuid() != 0) BRACKENFOLD_REQUIREMENT_MISSING() << "needs root to give the file another group";
    constexpr gid_t anotherGroup = 42;
    // If the groups were equal, the file would carry the very group passed below and count as
    // adoptable.
    ASSERT_NE(::getegid(), anotherGroup);
    ASSERT_EQ(::chown(victim_.c_str(), 0, anotherGroup), 0);
    const fs::path planted = dir_ / "diagnostics-filter.log";
    fs::create_hard_link(victim_, planted);
    // Brings the link count back from 2 to 1, so the count no longer rules the file out and its
    // foreign group has to.
    fs::remove(victim_);

    EXPECT_FALSE(directory_->append("diagnostics-filter.log", "line\n", 0640));
    EXPECT_FALSE(directory_->setAttributes("diagnostics-filter.log", 0660, ::getegid()));
    directory_->withholdFromOthers(::getegid());

    struct stat status {};
    ASSERT_EQ(::lstat(planted.c_str(), &status), 0);
    EXPECT_EQ(status.st_nlink, 1u);
    // The mode 0600 already gives others nothing, so the group is what would reveal that
    // withholdFromOthers had touched the file.
    EXPECT_EQ(status.st_gid, anotherGroup);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(contentOf(planted), "precious");

    // Files made here stay ours to change.
    ASSERT_TRUE(directory_->append("own.log", "line\n", 0644));
    EXPECT_TRUE(directory_->setAttributes("own.log", 0640, ::getegid()));
    EXPECT_EQ(modeOf(dir_ / "own.log"), 0640u);
}

TEST_F(PlantedEntries, FifosAreNeitherReadNorWrittenAndNothingBlocks) {
    // Nobody opens the other end, so a blocking open would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((dir_ / "rules.json").c_str(), 0666), 0);

    EXPECT_EQ(directory_->readRegular("rules.json"), std::nullopt);
    EXPECT_FALSE(directory_->append("rules.json", "x", 0644));
    EXPECT_FALSE(directory_->setAttributes("rules.json", 0644, std::nullopt));
}

TEST_F(PlantedEntries, ReadRefusesLinksAndDirectories) {
    fs::create_symlink(victim_, dir_ / "rules.json");
    // A directory can be opened read-only, so its refusal depends on a check of the file kind.
    fs::create_directory(dir_ / "flows.json");

    EXPECT_EQ(directory_->readRegular("rules.json"), std::nullopt);
    EXPECT_EQ(directory_->readRegular("flows.json"), std::nullopt);
}

TEST_F(PlantedEntries, RemovingALinkKeepsItsTarget) {
    fs::create_symlink(victim_, dir_ / "diagnostics-app.log");

    EXPECT_TRUE(directory_->exists("diagnostics-app.log"));
    // A link's size is the length of the target path it stores; following it would give 8, the
    // length of "precious".
    EXPECT_EQ(directory_->size("diagnostics-app.log"), victim_.string().size());
    EXPECT_TRUE(directory_->remove("diagnostics-app.log"));

    EXPECT_FALSE(directory_->exists("diagnostics-app.log"));
    expectVictimUntouched();
}

TEST_F(PlantedEntries, NamesThatLeaveTheDirectoryAreRefused) {
    // Relative to dir_, "../victim" reaches the real victim file, so without the name check these
    // calls would read, overwrite or remove it.
    for (const char* name : {"", ".", "..", "../victim", "sub/file"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(directory_->readRegular(name), std::nullopt);
        EXPECT_FALSE(directory_->replace(name, "x", 0644, Durability::atomicOnly));
        EXPECT_FALSE(directory_->append(name, "x", 0644));
        EXPECT_FALSE(directory_->remove(name));
    }
    expectVictimUntouched();
}

// Whatever someone who may write the directory put at the name, its keeper
// ends up with a fresh directory of its own and changes nothing else.
TEST_F(PlantedEntries, OwnedSubdirectoryMovesAsideWhatIsNotItsOwn) {
    constexpr mode_t mode = 02770;
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> plant;
        bool needsRoot;
    };
    const fs::path victimDirectory = temporary_.root() / "victim-directory";
    fs::create_directory(victimDirectory);
    fs::permissions(victimDirectory, fs::perms(0755));
    const std::vector<Case> cases = {
        {"link to a directory", [&](const fs::path& at) { fs::create_symlink(victimDirectory, at); }, false},
        {"link to a file", [&](const fs::path& at) { fs::create_symlink(victim_, at); }, false},
        {"fifo", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0666), 0); }, false},
        {"regular file", [](const fs::path& at) { writeFile(at, "x"); }, false},
        // Another directory of ours renamed onto the name must not be widened.
        {"own directory with more permissions",
         [](const fs::path& at) {
             // Mode 0755 lets others read and enter, which 02770 does not, so this directory is
             // moved aside although the effective user owns it.
             fs::create_directory(at);
             ::chmod(at.c_str(), 0755);
         },
         false},
        {"directory of another user",
         [](const fs::path& at) {
             fs::create_directory(at);
             // The 0700 set next opens nothing to others, which leaves ownership as the only
             // ground for moving it.
             ASSERT_EQ(::chown(at.c_str(), 65534, 65534), 0);
             ::chmod(at.c_str(), 0700);
         },
         true},
    };
    for (const auto& [what, plant, needsRoot] : cases) {
        SCOPED_TRACE(what);
        if (needsRoot && ::geteuid() != 0) continue;
        fs::remove_all(dir_);
        fs::create_directory(dir_);
        // The fixture's descriptor still refers to the directory just removed, so the recreated
        // one is opened anew.
        auto parent = Directory::open(dir_);
        ASSERT_TRUE(parent);
        struct stat planted {};
        plant(dir_ / "notifications");
        // Remembers the inode, which survives a rename. It also catches a failed plant, because an
        // ASSERT inside a lambda leaves only the lambda.
        ASSERT_EQ(::lstat((dir_ / "notifications").c_str(), &planted), 0);

        const auto owned = parent->ownedSubdirectory("notifications", mode, std::nullopt);

        ASSERT_TRUE(owned);
        struct stat status {};
        ASSERT_EQ(::fstat(owned->fd(), &status), 0);
        EXPECT_TRUE(S_ISDIR(status.st_mode));
        EXPECT_EQ(status.st_uid, ::geteuid());
        EXPECT_EQ(status.st_mode & 07777, mode);
        EXPECT_EQ(modeOf(dir_ / "notifications"), mode);
        // The planted entry is kept, under another name in the same directory.
        std::vector<std::string> aside;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            struct stat moved {};
            // With lstat a planted link is matched by its own inode, not by that of its target.
            if (::lstat(entry.path().c_str(), &moved) == 0 && moved.st_ino == planted.st_ino) {
                aside.push_back(entry.path().filename());
            }
        }
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(aside[0].rfind(".notifications.aside.", 0), 0u) << aside[0];
        EXPECT_EQ(modeOf(victimDirectory), 0755u);
        expectVictimUntouched();
    }
}

// Someone who keeps planting at the name cannot fill the directory: of what
// was moved aside only the newest few stay, and removing the rest follows
// none of the links inside.
TEST_F(PlantedEntries, OnlyTheNewestEntriesMovedAsideAreKept) {
    const fs::path victimDirectory = temporary_.root() / "victim-directory";
    fs::create_directory(victimDirectory);
    writeFile(victimDirectory / "kept", "precious");
    // With keptAsideEntries at 3, seven plants leave rounds 4, 5 and 6, while 0 to 3 are removed.
    constexpr int plants = 7;
    for (int round = 0; round < plants; ++round) {
        const fs::path at = dir_ / "notifications";
        // From the second round on, this fills the fresh directory that the previous call left at
        // the name.
        fs::create_directories(at / "deeper");
        ::chmod(at.c_str(), 0755);  // ours, but open to others: moved aside
        writeFile(at / "round", std::to_string(round));
        // The links sit one level down, so removal has to descend into "deeper" and still unlink
        // them without entering their targets.
        fs::create_symlink(victim_, at / "deeper" / "file-link");
        fs::create_symlink(victimDirectory, at / "deeper" / "directory-link");

        ASSERT_TRUE(directory_->ownedSubdirectory("notifications", 02770, std::nullopt));
    }

    std::vector<std::string> keptRounds;
    for (const auto& entry : fs::directory_iterator(dir_)) {
        const std::string name = entry.path().filename();
        if (name.starts_with(".notifications.aside.")) keptRounds.push_back(contentOf(entry.path() / "round"));
    }
    // Directory iteration has no defined order.
    std::sort(keptRounds.begin(), keptRounds.end());
    EXPECT_EQ(keptRounds, (std::vector<std::string>{"4", "5", "6"}));
    expectVictimUntouched();
    EXPECT_EQ(contentOf(victimDirectory / "kept"), "precious");
}

TEST_F(PlantedEntries, OwnedSubdirectoryKeepsItsOwnAndSetsItsMode) {
    // Neither 0700 nor the requested 0750 gives others anything, so the directory is adopted in
    // place; the row read back below shows it is not a fresh one.
    ASSERT_EQ(::mkdir((dir_ / "history").c_str(), 0700), 0);
    writeFile(dir_ / "history" / "history.db", "rows");

    const auto owned = directory_->ownedSubdirectory("history", 0750, std::nullopt);

    ASSERT_TRUE(owned);
    EXPECT_EQ(modeOf(dir_ / "history"), 0750u);
    EXPECT_EQ(owned->readRegular("history.db"), "rows");
}

// Only the directory's keeper rearranges it; anyone else is refused rather
// than moving or changing what is there.
TEST_F(PlantedEntries, OwnedSubdirectoryOfAnotherUsersDirectoryRefusesWhatIsNotOurs) {
    if (::geteuid() != 0) BRACKENFOLD_REQUIREMENT_MISSING() << "needs root to hand the directory to another user";
    fs::create_symlink(victim_, dir_ / "history");
    fs::create_directory(dir_ / "notifications");
    ASSERT_EQ(::chown((dir_ / "notifications").c_str(), 65534, 65534), 0);
    ::chmod((dir_ / "notifications").c_str(), 0755);
    // Done last, once everything is planted. Root could still rename entries here, so the refusals
    // must come from the ownership check and not from the kernel.
    ASSERT_EQ(::chown(dir_.c_str(), 65534, 65534), 0);

    EXPECT_FALSE(directory_->ownedSubdirectory("history", 0750, std::nullopt));
    EXPECT_FALSE(directory_->ownedSubdirectory("notifications", 02770, std::nullopt));

    EXPECT_TRUE(fs::is_symlink(dir_ / "history"));
    EXPECT_EQ(modeOf(dir_ / "notifications"), 0755u);
    // Opening without changing anything does not require ownership, but a link is still refused.
    EXPECT_TRUE(directory_->subdirectory("notifications"));
    EXPECT_FALSE(directory_->subdirectory("history"));
    expectVictimUntouched();
}

TEST(Directory, ReadsRegularFilesWholeUpToTheLimit) {
    TemporaryLocation temporary;
    writeFile(temporary.root() / "empty", "");
    writeFile(temporary.root() / "ten", "0123456789");
    const auto directory = Directory::open(temporary.root());
    ASSERT_TRUE(directory);

    // An empty file gives an empty string, distinct from the absent result for a missing one.
    EXPECT_EQ(directory->readRegular("empty"), "");
    EXPECT_EQ(directory->readRegular("ten"), "0123456789");
    // The limit is inclusive: ten bytes pass at 10, and at 9 the result is absent, not cut short.
    EXPECT_EQ(directory->readRegular("ten", 10), "0123456789");
    EXPECT_EQ(directory->readRegular("ten", 9), std::nullopt);
    EXPECT_EQ(directory->readRegular("missing"), std::nullopt);
}

TEST(Directory, AppendCreatesWithTheModeAndExtends) {
    TemporaryLocation temporary;
    const auto directory = Directory::open(temporary.root());
    ASSERT_TRUE(directory);

    ASSERT_TRUE(directory->append("log", "one\n", 0664));
    ::chmod((temporary.root() / "log").c_str(), 0600);
    // The mode was narrowed to 0600 in between, so this call must both extend the file and restore
    // 0664.
    ASSERT_TRUE(directory->append("log", "two\n", 0664));

    EXPECT_EQ(contentOf(temporary.root() / "log"), "one\ntwo\n");
    EXPECT_EQ(modeOf(temporary.root() / "log"), 0664u);
}

TEST(CreateDirectories, CreatesParentsAndFailsUnderARegularFile) {
    TemporaryLocation temporary;
    EXPECT_TRUE(createDirectories(temporary.root() / "a" / "b" / "c", 0700));
    EXPECT_TRUE(fs::is_directory(temporary.root() / "a" / "b" / "c"));

    writeFile(temporary.root() / "file", "");
    // A regular file stands where a parent directory is needed, so nothing can be created beneath
    // it.
    EXPECT_FALSE(createDirectories(temporary.root() / "file" / "sub", 0775));
    EXPECT_FALSE(Directory::open(temporary.root() / "file"));
}

TEST(GroupId, FindsExistingGroupsOnly) {
    // Relies on the machine's group database calling group 0 "root", as Linux systems do.
    EXPECT_EQ(groupId("root"), gid_t{0});
    EXPECT_EQ(groupId("no-such-group-here"), std::nullopt);
}

}  // namespace
}  // namespace brackenfold::platform::paths
