// Any user can make a sandbox of their own (unshare -Urm) whose
// /.flatpak-info names any application, and run anything in it. Only a
// sandbox that runs the application's own program, from a deployment root
// made in the system-wide installation, gets the application's id. Root
// only: a deployment root owns and a pivoted root of the test's own.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/linux_code_identity/linux_code_identity.hpp"
#include "platform/linux_code_identity/test_support.hpp"
#include "platform/testing/requirement.hpp"

namespace brackenfold::platform::linux_code_identity {
namespace {

using code_identity::CodeIdentity;
namespace fs = std::filesystem;

struct Sandbox {
    // True stands for what any user can do with unshare -Urm; false makes a mount namespace alone,
    // which takes root.
    bool ownUserNamespace = true;
    std::string info;
    // Mounted at /app inside.
    fs::path applicationFiles;
    // Run inside.
    std::string program = "/app/bin/sleep";
};

// Runs "sleep 3600" in a sandbox made as `sandbox` says: a new mount
// namespace whose root is a fresh tmpfs holding /.flatpak-info, /app and
// the system's /usr, as Flatpak builds one. The child reports a failed step
// as a byte, the parent learns of success when exec closes the pipe.
class SandboxedChild {
public:
    SandboxedChild(const Sandbox& sandbox, const fs::path& newRoot) {
        // Both strings are made before the fork, since allocating in the child could wait for ever
        // on a lock that another thread held at that moment.
        const std::string root = newRoot.string();
        const std::string files = sandbox.applicationFiles.string();
        int started[2];
        EXPECT_EQ(::pipe2(started, O_CLOEXEC), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(started[0]);
            // Does not return: run() ends in exec or in _exit, so the child cannot go on with the
            // parent's test.
            run(sandbox, root.c_str(), files.c_str(), started[1]);
        }
        ::close(started[1]);
        // The parent's own writing end has to be closed by now, or this read would not see the end
        // of the pipe. It blocks until exec or a failure, so a step of 0 also means that the
        // sandboxed program has replaced the forked test.
        char step = 0;
        if (::read(started[0], &step, 1) == 1) failedStep_ = step;
        ::close(started[0]);
    }
    ~SandboxedChild() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    // A second owner would signal and wait for a process id already reaped, which may by then
    // belong to another process.
    SandboxedChild(const SandboxedChild&) = delete;
    SandboxedChild& operator=(const SandboxedChild&) = delete;

    pid_t pid() const { return pid_; }
    char failedStep() const { return failedStep_; }

private:
    static void writeAll(const char* path, const char* text, std::size_t length) {
        // O_CREAT serves /.flatpak-info, which is new; the procfs files exist already.
        const int file = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (file >= 0) {
            (void)::write(file, text, length);
            ::close(file);
        }
    }

    // Only system calls after fork: the parent has other threads.
    static void run(const Sandbox& sandbox, const char* root, const char* files, int report) {
        // _exit, unlike exit, leaves alone the exit handlers and unflushed streams copied from the
        // parent.
        const auto fail = [report](char step) {
            (void)::write(report, &step, 1);
            ::_exit(1);
        };
        if (sandbox.ownUserNamespace) {
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) fail('u');
            // Maps the one id 0 inside to 0 outside, so the child stays root in its own namespace.
            writeAll("/proc/self/uid_map", "0 0 1", 5);
            // Has to come before gid_map: the kernel no longer accepts "deny" once the group map
            // is set.
            writeAll("/proc/self/setgroups", "deny", 4);
            writeAll("/proc/self/gid_map", "0 0 1", 5);
        } else if (::unshare(CLONE_NEWNS) != 0) {
            fail('u');
        }
        // Keeps the mounts below from spreading to the system's namespace; pivot_root also refuses
        // to work on shared mounts.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) fail('p');
        // Besides giving an empty root, this makes the directory a mount point, which pivot_root
        // demands of a new root.
        if (::mount("tmpfs", root, "tmpfs", 0, "mode=0755") != 0) fail('t');
        // After the mount, not before: otherwise the relative paths below would lie in the
        // directory the tmpfs covers.
        if (::chdir(root) != 0) fail('c');
        for (const char* directory : {"app", "usr", "old"}) {
            if (::mkdir(directory, 0755) != 0) fail('m');
        }
        for (const char* link : {"bin", "lib", "lib64", "sbin"}) {
            char target[16] = "usr/";
            // "usr/" and the closing NUL take 5 of the 16 bytes, which leaves 11 for the name. The
            // links let a program find its loader and libraries under /lib and /lib64.
            std::strncat(target, link, sizeof target - 5);
            (void)::symlink(target, link);
        }
        writeAll(".flatpak-info", sandbox.info.data(), sandbox.info.size());
        // The bind mounts come before the pivot, while the outside paths still resolve.
        if (::mount(files, "app", nullptr, MS_BIND | MS_REC, nullptr) != 0) fail('a');
        if (::mount("/usr", "usr", nullptr, MS_BIND | MS_REC, nullptr) != 0) fail('r');
        // Called by number for want of a C library wrapper. The old root ends up at /old, from
        // where the next step drops it.
        if (::syscall(SYS_pivot_root, ".", "old") != 0) fail('v');
        // Detached lazily, because the old root is still in use: the child runs the test's own
        // executable from it until exec.
        if (::chdir("/") != 0 || ::umount2("/old", MNT_DETACH) != 0) fail('o');
        char* const arguments[] = {const_cast<char*>("sleep"), const_cast<char*>("3600"), nullptr};
        ::execv(sandbox.program.c_str(), arguments);
        // Reached when exec has failed, as a successful one does not return.
        fail('e');
    }

    pid_t pid_ = -1;
    char failedStep_ = 0;
};

class SandboxImpostor : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) BRACKENFOLD_REQUIREMENT_MISSING() << "a deployment only root can make, and sandboxes, need root";
        // Below /run: every directory on the way is root's alone, as
        // /var/lib/flatpak is.
        std::string pattern = "/run/bf-flatpak.XXXXXX";
        // mkdtemp writes the final name into pattern, so installation_ is set after it and stays
        // empty if it fails, which TearDown() relies on.
        if (::mkdtemp(pattern.data()) == nullptr) BRACKENFOLD_REQUIREMENT_MISSING() << "no directory of root's own can be made in /run";
        installation_ = pattern;
        std::string scratch = (fs::temp_directory_path() / "bf-sandbox.XXXXXX").string();
        scratch_ = ::mkdtemp(scratch.data());
        // Reachable from a user namespace, as any user's files are.
        fs::permissions(scratch_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
    }
    void TearDown() override {
        // The error code keeps a failed removal from throwing out of the teardown.
        std::error_code ignored;
        if (!installation_.empty()) fs::remove_all(installation_, ignored);
        if (!scratch_.empty()) fs::remove_all(scratch_, ignored);
    }

    // A deployment of `id` holding a copy of sleep as bin/sleep.
    fs::path deploy(const fs::path& installation, const std::string& id, const std::string& commit) const {
        // The three components between the id and "files" are the arch, branch and commit that
        // isSystemFlatpakDeployment expects.
        const auto files = installation / "app" / id / "x86_64" / "stable" / commit / "files";
        fs::create_directories(files / "bin");
        fs::copy_file("/bin/sleep", files / "bin" / "sleep");
        return files;
    }

    // The id and the path are given separately so that a description can lie about either.
    static std::string infoNaming(const std::string& id, const fs::path& appPath) {
        return "[Application]\nname=" + id + "\nruntime=runtime/org.bf.Platform/x86_64/1\n\n[Instance]\napp-path=" +
               appPath.string() + "\n";
    }

    fs::path installation_;
    fs::path scratch_;
    testing::FakePackageDatabase packages_;
};

TEST_F(SandboxImpostor, OnlyTheApplicationsOwnProgramFromARootMadeDeploymentGetsItsId) {
    const auto genuine = deploy(installation_, "org.bf.Genuine", "c0ffee");
    const auto other = deploy(installation_, "org.bf.Other", "beef");
    const auto writable = deploy(installation_, "org.bf.Writable", "f00d");
    // The files and the path's shape stay right; what differs is a directory above them with mode
    // 0777, through which anybody could swap the branch.
    fs::permissions(installation_ / "app" / "org.bf.Writable" / "x86_64", fs::perms::all);
    // Same id, arch, branch and commit as the genuine one, and the same bytes. Root owns these
    // files too, as the test runs as root, so the difference is where they lie.
    const auto usersOwn = deploy(scratch_ / "flatpak", "org.bf.Genuine", "c0ffee");
    LinuxCodeIdentity source({.packageDatabase = packages_.root(),
                              .pathAliases = std::vector<PathAlias>{},
                              .flatpakInstallation = installation_.string()});

    // In the second case the description is true to the letter and /app/bin/sleep maps to a real
    // file in the genuine deployment, but the process runs the other copy. In the fourth the
    // app-path holds org.bf.Other, so it cannot begin with the prefix for org.bf.Genuine. In the
    // fifth /usr/bin/sleep is not below /app/.
    const struct {
        Sandbox sandbox;
        std::optional<std::string> id;
        const char* why;
    } cases[] = {
        {{.ownUserNamespace = false, .info = infoNaming("org.bf.Genuine", genuine), .applicationFiles = genuine},
         "org.bf.Genuine", "the application's own program from its deployment"},
        {{.info = infoNaming("org.bf.Genuine", genuine), .applicationFiles = usersOwn},
         std::nullopt, "unshare -Urm: a description naming the application, a program of the user's"},
        {{.info = infoNaming("org.bf.Genuine", usersOwn), .applicationFiles = usersOwn},
         std::nullopt, "a deployment of the user's making, named in the description"},
        {{.info = infoNaming("org.bf.Genuine", other), .applicationFiles = other},
         std::nullopt, "another application's real deployment under this one's name"},
        {{.info = infoNaming("org.bf.Genuine", genuine), .applicationFiles = genuine, .program = "/usr/bin/sleep"},
         std::nullopt, "a program of the runtime under a true description"},
        {{.info = infoNaming("org.bf.Writable", writable), .applicationFiles = writable},
         std::nullopt, "a deployment below a directory anybody may write"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& [sandbox, id, why] = cases[i];
        const fs::path root = scratch_ / ("root-" + std::to_string(i));
        fs::create_directories(root);
        // Lives for one round: its destructor ends the child, and the sandbox's mounts go with its
        // namespace.
        const SandboxedChild child(sandbox, root);
        // A host may forbid new namespaces, which says nothing about the code under test; a
        // failure at any later step is an error.
        if (child.failedStep() == 'u') BRACKENFOLD_REQUIREMENT_MISSING() << "no namespaces here: " << why;
        ASSERT_EQ(child.failedStep(), 0) << "the sandbox could not be made (step " << child.failedStep() << "): " << why;
        const auto identity = source.identify(child.pid(), testing::tokenOf(child.pid()));
        ASSERT_TRUE(identity) << why;
        // An impostor is still identified as a process; what it must not get is the application's
        // id.
        EXPECT_EQ(identity->identifier, id) << why;
        EXPECT_EQ(identity->platformBinary, false) << why;
    }
}

}  // namespace
}  // namespace brackenfold::platform::linux_code_identity
