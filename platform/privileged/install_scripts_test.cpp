// scripts/install and scripts/uninstall, run as root into a staging root of
// the test's own (its own account files and var/lib), on this build tree: the
// real /etc and /var/lib are never touched.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/privileged/testing/stand_ins.hpp"
#include "platform/testing/requirement.hpp"

namespace brackenfold::platform::privileged {
namespace {

namespace fs = std::filesystem;
using testing::readFile;

// Runs a shell command and gives its exit status. A command ended by a signal, or one that could
// not be started, gives -1, which no exit status (0 to 255) can equal.
int run(const std::string& command) {
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// The system's state the scripts must leave alone in a staged run.
std::string realSystemState() {
    // Any change to the text of /etc/group shows up here; of the shared directory only its
    // existence is compared, not its contents.
    return readFile("/etc/group") + "|" + (fs::exists("/var/lib/brackenfold") ? "shared" : "none");
}

// Gives each test a fresh staging root with account files of its own and compares the machine's
// real state before and after. The tests run the scripts through script() and then look at the
// files below root().
class InstallScripts : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) BRACKENFOLD_REQUIREMENT_MISSING() << "installing needs root";
        if (run("command -v groupadd usermod groupdel >/dev/null") != 0) {
            BRACKENFOLD_REQUIREMENT_MISSING() << "needs the passwd tools";
        }
        const auto etc = root() / "etc";
        fs::create_directories(etc);
        const auto perms = fs::perms::owner_read | fs::perms::owner_write;
        // The four account files list the same two names, root and installer. The latter is the
        // user that script() passes in SUDO_USER and that the group must later contain.
        testing::writeFile(etc / "passwd",
                           "root:x:0:0:root:/root:/bin/sh\ninstaller:x:4321:4321::/home/installer:/bin/sh\n", perms);
        testing::writeFile(etc / "group", "root:x:0:\ninstaller:x:4321:\n", perms);
        testing::writeFile(etc / "shadow", "root:*:19000:0:99999:7:::\ninstaller:*:19000:0:99999:7:::\n", perms);
        testing::writeFile(etc / "gshadow", "root:*::\ninstaller:!::\n", perms);
        // Taken last, after the requirements are met and just before the test body can run a
        // script.
        before_ = realSystemState();
    }
    void TearDown() override {
        // The state always contains at least its separator, so an empty `before_` means that SetUp
        // ended early and there is nothing to compare.
        if (!before_.empty()) {
            EXPECT_EQ(realSystemState(), before_);
        }
    }

    fs::path root() const { return staging_.path() / "root"; }
    std::string script(const std::string& name, const std::string& arguments) const {
        // The scripts are called by a path relative to the source tree, hence the cd. Single
        // quotes keep paths with blanks whole. Only standard output is dropped, so errors stay
        // visible unless a test silences them too.
        return "cd '" BRACKENFOLD_SOURCE_DIR "' && SUDO_USER=installer scripts/" + name + " " + arguments +
               " --root '" + root().string() + "' >/dev/null";
    }
    // The group's line without its line break, or an empty text when the staged group file has no
    // such group.
    std::string groupLine() const {
        const std::string group = readFile(root() / "etc" / "group");
        const auto start = group.find("brackenfold:");
        if (start == std::string::npos) return {};
        return group.substr(start, group.find('\n', start) - start);
    }

    testing::TemporaryDirectory staging_;
    std::string before_;
};

TEST_F(InstallScripts, InstallAndUninstallLeaveTheSystemAsTheySay) {
    // Later checks rest on a finished installation, so a failure ends the test here.
    ASSERT_EQ(run(script("install", "--build-dir '" BRACKENFOLD_BINARY_DIR "'")), 0);

    const fs::path prefix = root() / "usr/local";
    // One or more examples from each place the installation writes to. The complete list is read
    // from the record below.
    const std::vector<fs::path> installed{
        prefix / "libexec/brackenfold/brackenfold-admin",
        prefix / "libexec/brackenfold/brackenfold-filter",
        prefix / "libexec/brackenfold/brackenfold-filter.version.json",
        prefix / "libexec/brackenfold/prerm",
        prefix / "share/brackenfold/units/brackenfold-filter.service",
        prefix / "lib/modules-load.d/brackenfold.conf",
        root() / "usr/share/polkit-1/actions/org.brackenfold.admin.policy",
        prefix / "share/brackenfold/installed-files",
    };
    for (const auto& path : installed) EXPECT_TRUE(fs::exists(path)) << path;
    // The record names every installed file, each on a line of its own.
    const std::string record = readFile(prefix / "share/brackenfold/installed-files");
    // A last line without its line break could be a cut-off path.
    ASSERT_TRUE(record.ends_with('\n'));
    std::vector<fs::path> recorded;
    std::istringstream lines(record);
    // The record holds paths as they are outside the staging root. Joining an absolute path would
    // drop root() and point at the real system, so /usr/local/x is first made usr/local/x.
    for (std::string line; std::getline(lines, line);) recorded.push_back(root() / fs::path(line).relative_path());
    for (const auto& path : recorded) EXPECT_TRUE(fs::is_regular_file(path)) << path;

    // The group holds the installing user; the shared directory is the group's.
    const std::string group = groupLine();
    ASSERT_FALSE(group.empty());
    // The text after the last colon is the whole member list, so this also shows that nobody else
    // was added.
    EXPECT_EQ(group.substr(group.rfind(':') + 1), "installer");
    // brackenfold:x:GID:MEMBERS
    const auto gidStart = group.find(':', group.find(':') + 1) + 1;
    // For "brackenfold:x:990:installer" the second colon is at 13 and the last at 17, so gidStart
    // is 14 and the three characters "990" are converted.
    const gid_t gid = static_cast<gid_t>(std::stoul(group.substr(gidStart, group.rfind(':') - gidStart)));
    struct stat shared {};
    // lstat looks at the entry itself, so a link to a directory would fail the check that follows.
    ASSERT_EQ(::lstat((root() / "var/lib/brackenfold").c_str(), &shared), 0);
    EXPECT_TRUE(S_ISDIR(shared.st_mode));
    // The mask keeps the permission bits and drops the file type. 02770 gives owner and group full
    // access and others none; the leading 2 is the set-group-ID bit, which makes new files inherit
    // the directory's group.
    EXPECT_EQ(shared.st_mode & 07777, 02770u);
    EXPECT_EQ(shared.st_uid, 0u);
    EXPECT_EQ(shared.st_gid, gid);

    // The staged removal step would run this machine's own helper, which acts
    // on this machine's services, not the staging root's: it must not run.
    const fs::path removalCalls = staging_.path() / "removal-calls";
    // The installed prerm gives way to a script that only appends its arguments to a file. If that
    // file never appears, the removal step was not run.
    testing::writeFile(prefix / "libexec/brackenfold/prerm",
                       "#!/bin/sh\necho \"$*\" >>'" + removalCalls.string() + "'\n", fs::perms::owner_all);
    // Takes the part of the user's data, which a plain uninstall has to keep and a purge has to
    // delete.
    testing::writeFile(root() / "var/lib/brackenfold/rules.json", "{}", fs::perms::owner_read);

    ASSERT_EQ(run(script("uninstall", "")), 0);
    EXPECT_FALSE(fs::exists(removalCalls));
    for (const auto& path : installed) EXPECT_FALSE(fs::exists(path)) << path;
    // `recorded` was read before the uninstall, because the record itself is among the files that
    // go.
    for (const auto& path : recorded) EXPECT_FALSE(fs::exists(path)) << path;
    // The product's own directories must go too, not just the files in them.
    EXPECT_FALSE(fs::exists(prefix / "libexec/brackenfold"));
    EXPECT_FALSE(fs::exists(prefix / "share/brackenfold"));
    // The user's rules and the group stay without --purge.
    EXPECT_TRUE(fs::exists(root() / "var/lib/brackenfold/rules.json"));
    EXPECT_FALSE(groupLine().empty());

    // This second run finds the program files and their record already gone, and must still
    // succeed and purge the rest.
    ASSERT_EQ(run(script("uninstall", "--purge")), 0);
    EXPECT_FALSE(fs::exists(root() / "var/lib/brackenfold"));
    EXPECT_TRUE(groupLine().empty());
    EXPECT_FALSE(fs::exists(removalCalls));
}

TEST_F(InstallScripts, InstallRefusesARootOthersCanChange) {
    // Root would write, change modes and follow links there.
    fs::permissions(root(), fs::perms::others_write, fs::perm_options::add);
    // 73 is the same number as AdminStatus::untrustedTarget: a place to write that other accounts
    // can change.
    EXPECT_EQ(run(script("install", "--build-dir '" BRACKENFOLD_BINARY_DIR "'") + " 2>/dev/null"), 73);
    // The refusal has to come before the first change, so neither a directory nor a group may have
    // been created.
    EXPECT_FALSE(fs::exists(root() / "usr"));
    EXPECT_TRUE(groupLine().empty());
}

TEST_F(InstallScripts, UninstallRemovesNothingThroughALink) {
    ASSERT_EQ(run(script("install", "--build-dir '" BRACKENFOLD_BINARY_DIR "'")), 0);
    const fs::path prefix = root() / "usr/local";
    const fs::path record = prefix / "share/brackenfold/installed-files";
    // A directory of the record swapped for a link to files that are not ours.
    const fs::path elsewhere = staging_.path() / "elsewhere";
    fs::create_directories(elsewhere);
    // The file has the name of one in the record. An uninstall that followed the link would delete
    // exactly this one.
    testing::writeFile(elsewhere / "brackenfold-admin", "not ours", fs::perms::owner_read);
    // The real directory is moved aside, not deleted, to free its name for the link.
    fs::rename(prefix / "libexec/brackenfold", prefix / "libexec/moved");
    fs::create_directory_symlink(elsewhere, prefix / "libexec/brackenfold");

    // A file that had to be left behind makes the run fail, although the remaining files are still
    // removed.
    EXPECT_NE(run(script("uninstall", "") + " 2>/dev/null"), 0);
    EXPECT_TRUE(fs::exists(elsewhere / "brackenfold-admin"));
    // The link is not ours to remove either, so it stays in place.
    EXPECT_TRUE(fs::is_symlink(prefix / "libexec/brackenfold"));
    // What is not behind the link is removed all the same.
    EXPECT_FALSE(fs::exists(root() / "usr/share/polkit-1/actions/org.brackenfold.admin.policy"));
}

TEST_F(InstallScripts, PurgeLeavesASharedDirectoryReachedThroughALink) {
    ASSERT_EQ(run(script("install", "--build-dir '" BRACKENFOLD_BINARY_DIR "'")), 0);
    const fs::path elsewhere = staging_.path() / "elsewhere";
    fs::create_directories(elsewhere / "brackenfold");
    testing::writeFile(elsewhere / "brackenfold" / "keep", "not ours", fs::perms::owner_read);
    // Here the link is a parent of the shared directory. Looking only at var/lib/brackenfold would
    // show an ordinary directory, so each step of the path has to be checked.
    fs::rename(root() / "var/lib", root() / "var/moved");
    fs::create_directory_symlink(elsewhere, root() / "var/lib");

    // The purge must report that it left something, and the file behind the link must survive.
    EXPECT_NE(run(script("uninstall", "--purge") + " 2>/dev/null"), 0);
    EXPECT_TRUE(fs::exists(elsewhere / "brackenfold" / "keep"));
}

TEST_F(InstallScripts, RefuseToRunWithoutRoot) {
    // As a user without privilege, nothing happens and the status says why.
    const std::string asNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    if (run("command -v setpriv >/dev/null") != 0) BRACKENFOLD_REQUIREMENT_MISSING() << "needs setpriv";
    for (const std::string name : {"install", "uninstall"}) {
        EXPECT_EQ(run("cd '" BRACKENFOLD_SOURCE_DIR "' && " + asNobody + "scripts/" + name + " --root '" +
                      root().string() + "' 2>/dev/null"),
                  77)
            << name;
    }
    // SetUp wrote a group file without this group and made no var/lib, so either one would be the
    // work of a script.
    EXPECT_TRUE(groupLine().empty());
    EXPECT_FALSE(fs::exists(root() / "var/lib"));
}

}  // namespace
}  // namespace brackenfold::platform::privileged
