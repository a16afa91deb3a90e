/*
 * Checks the obstacle found for a directory and the wording shown for it. A table of cases
 * prepares one path each and judges it for a chosen account, which needs root because the
 * directories must belong to someone other than the accounts judged. The read-only case runs in a
 * forked child that sends its answer back as an exit status. The wording test needs no real
 * directory, as it only formats the location it is given.
 */
#include "app/services/rules/rules_write_obstacle.hpp"

#include <gtest/gtest.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "platform/paths/temporary_location.hpp"
#include "shared/test_support.hpp"
#include "platform/testing/requirement.hpp"

namespace brackenfold::app {
namespace {

namespace fs = std::filesystem;
using platform::paths::SharedLocation;
using platform::paths::TemporaryLocation;

// Not 0, so mayCreateIn does not accept it at once, and not the owner of the directories, which
// root creates.
constexpr uid_t someoneElse = 65534;

std::string nameOfGroupZero() {
    const group* entry = ::getgrgid(0);
    // The name is copied into a string because getgrgid returns storage that a later call may
    // overwrite.
    return entry != nullptr ? entry->gr_name : "root";
}

// A directory owned by this test's account (root in CI) with exactly `mode`.
fs::path directoryWithMode(const fs::path& path, mode_t mode) {
    // New directories lose the bits in the umask: under 022 one starts as 0755, without the group
    // write that 02775 asks for. The chmod that follows is not subject to the umask.
    fs::create_directories(path);
    ::chmod(path.c_str(), mode);
    return path;
}

struct ObstacleCase {
    // Used as the test's name suffix, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* name;
    // Creates what the case needs below `root` and returns the path to judge, which need not
    // exist.
    std::function<fs::path(const fs::path& root)> prepare;
    AccountCredentials account;
    RulesWriteObstacle expected;
};

class RulesWriteObstacleTest : public ::testing::TestWithParam<ObstacleCase> {};

TEST_P(RulesWriteObstacleTest, NamesWhatStandsInTheWay) {
    if (::geteuid() != 0) {
        BRACKENFOLD_REQUIREMENT_MISSING() << "the directories are judged for other accounts against root's files";
    }
    const TemporaryLocation temporary;
    SharedLocation location = temporary.location();
    location.directory = GetParam().prepare(temporary.root());
    // The name must resolve to group 0, the one `member` belongs to; otherwise the cases that
    // expect notWritable would report notInGroup.
    location.groupName = nameOfGroupZero();
    EXPECT_EQ(rulesWriteObstacle(location, GetParam().account), GetParam().expected);
}

// These two differ only in the supplementary group 0, so a different result for the same directory
// comes from membership alone.
const AccountCredentials stranger{.user = someoneElse, .group = someoneElse, .supplementaryGroups = {}};
const AccountCredentials member{.user = someoneElse, .group = someoneElse, .supplementaryGroups = {0}};

// Write and search together are the bits 3 within a class. For 02775 a stranger gets the others'
// 5, and 5 & 3 is 1, so the directory refuses; a member gets the group's 7, and 7 & 3 is 3, so it
// admits. For 0755 the group's 5 fails in the same way, and for 0760 the group's 6 leaves 2: write
// without search.
INSTANTIATE_TEST_SUITE_P(
    Causes, RulesWriteObstacleTest,
    ::testing::Values(
        ObstacleCase{"nothing_at_the_path", [](const fs::path& root) { return root / "absent"; },
                     AccountCredentials::ofThisProcess(), RulesWriteObstacle::directoryMissing},
        ObstacleCase{"path_under_a_regular_file",
                     [](const fs::path& root) {
                         // Looking below a regular file makes stat fail with ENOTDIR rather than
                         // ENOENT.
                         shared::testing::writeFile(root / "file", "x");
                         return root / "file" / "shared";
                     },
                     AccountCredentials::ofThisProcess(), RulesWriteObstacle::directoryMissing},
        ObstacleCase{"regular_file_at_the_path",
                     [](const fs::path& root) {
                         // Here stat succeeds, and it is the S_ISDIR check that reports the
                         // directory missing.
                         shared::testing::writeFile(root / "file", "x");
                         return root / "file";
                     },
                     AccountCredentials::ofThisProcess(), RulesWriteObstacle::directoryMissing},
        ObstacleCase{"root_writes_whatever_the_modes",
                     [](const fs::path& root) { return directoryWithMode(root / "shared", 0500); },
                     AccountCredentials::ofThisProcess(), RulesWriteObstacle::none},
        ObstacleCase{"outside_the_group", [](const fs::path& root) { return directoryWithMode(root / "shared", 02775); },
                     stranger, RulesWriteObstacle::notInGroup},
        ObstacleCase{"in_the_group_of_a_group_writable_directory",
                     [](const fs::path& root) { return directoryWithMode(root / "shared", 02775); }, member,
                     RulesWriteObstacle::none},
        ObstacleCase{"in_the_group_but_not_group_writable",
                     [](const fs::path& root) { return directoryWithMode(root / "shared", 0755); }, member,
                     RulesWriteObstacle::notWritable},
        ObstacleCase{"writable_by_everyone", [](const fs::path& root) { return directoryWithMode(root / "shared", 0777); },
                     stranger, RulesWriteObstacle::none},
        ObstacleCase{"group_writable_without_search",
                     [](const fs::path& root) { return directoryWithMode(root / "shared", 0760); }, member,
                     RulesWriteObstacle::notWritable}),
    [](const auto& param) { return std::string(param.param.name); });

// A read-only mount made for real, in a mount namespace of a child's own so
// that nothing outside the test sees it.
TEST(RulesWriteObstacleReadOnly, AReadOnlyMountIsNamed) {
    if (::geteuid() != 0) BRACKENFOLD_REQUIREMENT_MISSING() << "mounting a read-only file system in a test needs root";
    const TemporaryLocation temporary;
    SharedLocation location = temporary.location();
    location.directory = temporary.root() / "mounted";
    fs::create_directories(location.directory);

    // The mount namespace is changed in a child because unshare would otherwise move the test
    // process itself. The child leaves through _exit, which skips the destructors and exit
    // handlers it inherited. Exit codes from 100 up mark a failed setup step; lower ones carry the
    // obstacle's enum value.
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0) ::_exit(100);
        // A new namespace may still share mount events with the old one; making every mount
        // private first keeps the tmpfs below from appearing outside.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(101);
        if (::mount("tmpfs", location.directory.c_str(), "tmpfs", MS_RDONLY, nullptr) != 0) ::_exit(102);
        ::_exit(static_cast<int>(rulesWriteObstacle(location, AccountCredentials::ofThisProcess())));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // WEXITSTATUS means something only after a normal exit, so a child killed by a signal has to
    // fail here.
    ASSERT_TRUE(WIFEXITED(status));
    // Setup failures are kept apart from a wrong answer: 101, for example, is reported as step 1,
    // the change to private mounts.
    if (WEXITSTATUS(status) >= 100) {
        BRACKENFOLD_REQUIREMENT_MISSING() << "no mount namespace with a read-only mount here (step "
                                          << WEXITSTATUS(status) - 100 << ")";
    }
    EXPECT_EQ(static_cast<RulesWriteObstacle>(WEXITSTATUS(status)), RulesWriteObstacle::readOnlyFileSystem);
}

TEST(NotEnforcedExplanation, NamesTheDirectoryAndTheGroupItJudged) {
    const SharedLocation location{.directory = "/var/lib/brackenfold", .groupName = "brackenfold",
                                  .appGroupContainer = std::nullopt};
    const struct {
        RulesWriteObstacle obstacle;
        const char* ending;
    } cases[] = {
        {RulesWriteObstacle::none, "retrying \xE2\x80\x94 this usually clears itself within a few seconds of the "
                                   "filter service running."},
        {RulesWriteObstacle::directoryMissing,
         "but the shared directory /var/lib/brackenfold does not exist. Installing Brackenfold creates it."},
        {RulesWriteObstacle::readOnlyFileSystem,
         "but the shared directory /var/lib/brackenfold is on a read-only file system."},
        {RulesWriteObstacle::notInGroup,
         "but your account is not in the group brackenfold, which may write /var/lib/brackenfold. "
         "Add your account to the group, then log out and in again."},
        {RulesWriteObstacle::notWritable, "but your account may not write the shared directory /var/lib/brackenfold."},
    };
    for (const auto& c : cases) {
        const std::string text = notEnforcedExplanation(c.obstacle, location);
        // The start and the ending are checked separately, leaving the middle of the sentence free
        // to change. The ending for `none` also includes the dash, to cover the join between the
        // two parts.
        EXPECT_TRUE(text.starts_with("Brackenfold couldn\xE2\x80\x99t write your rules")) << text;
        EXPECT_TRUE(text.ends_with(c.ending)) << text;
    }
}

}  // namespace
}  // namespace brackenfold::app
