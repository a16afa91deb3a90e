// A user can make a mount namespace of their own (with a user namespace)
// and mount any program over a packaged one there, or run such a program
// in everybody's namespace through a descriptor. Neither may borrow the
// package's name.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/code_identity/audit_token.hpp"
#include "platform/linux_code_identity/linux_code_identity.hpp"
#include "platform/linux_code_identity/test_support.hpp"
#include "platform/testing/requirement.hpp"

namespace brackenfold::platform::linux_code_identity {
namespace {

using code_identity::CodeIdentity;

constexpr const char* packaged = "/usr/bin/sleep";

using testing::tokenOf;

enum class Attack {
    none,
    // unshare -Urm, mount the impostor over the packaged program, run it.
    ownNamespace,
    // The same, but the impostor is run back in this test's namespace
    // through a descriptor opened in the other one.
    descriptorFromOwnNamespace,
};

// Runs "sleep 3600" as `attack` says; the child reports a failed step as its
// exit status, the parent learns of success when exec closes the pipe.
class Child {
public:
    Child(Attack attack, const std::string& impostor) {
        int started[2];
        EXPECT_EQ(::pipe2(started, O_CLOEXEC), 0);
        const int home = ::open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(started[0]);
            run(attack, impostor.c_str(), home, started[1]);
        }
        ::close(home);
        ::close(started[1]);
        char step = 0;
        if (::read(started[0], &step, 1) == 1) failedStep_ = step;
        ::close(started[0]);
    }
    ~Child() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    // Empty when the program runs; otherwise the step the kernel refused.
    std::string failure() const {
        switch (failedStep_) {
            case 0: return {};
            case 'u': return "a user and mount namespace cannot be made here (unshare)";
            case 'p': return "mounts cannot be made private in a new namespace";
            case 'b': return "a bind mount over the packaged program was refused";
            case 'o': return "the mounted program could not be opened";
            case 's': return "the test's own mount namespace cannot be entered again (setns)";
            default: return "the program could not be started";
        }
    }

private:
    // Only system calls after fork: the parent has other threads.
    static void run(Attack attack, const char* impostor, int home, int report) {
        const auto fail = [report](char step) {
            (void)::write(report, &step, 1);
            ::_exit(1);
        };
        char* const arguments[] = {const_cast<char*>("sleep"), const_cast<char*>("3600"), nullptr};
        if (attack != Attack::none) {
            const int flags = attack == Attack::ownNamespace ? CLONE_NEWUSER | CLONE_NEWNS : CLONE_NEWNS;
            if (::unshare(flags) != 0) fail('u');
            if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) fail('p');
            if (::mount(impostor, packaged, nullptr, MS_BIND, nullptr) != 0) fail('b');
        }
        if (attack == Attack::descriptorFromOwnNamespace) {
            const int program = ::open(packaged, O_RDONLY | O_CLOEXEC);
            if (program < 0) fail('o');
            if (::setns(home, CLONE_NEWNS) != 0) fail('s');
            ::syscall(SYS_execveat, program, "", arguments, environ, AT_EMPTY_PATH);
            fail('e');
        }
        ::execv(packaged, arguments);
        fail('e');
        ::_exit(1);
    }

    pid_t pid_ = -1;
    char failedStep_ = 0;
};

class BorrowedIdentity : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) BRACKENFOLD_REQUIREMENT_MISSING() << "mounting over a packaged program in a test needs root";
        if (!std::filesystem::is_regular_file(packaged)) BRACKENFOLD_REQUIREMENT_MISSING() << packaged << " is not on this system";
        std::string pattern = (std::filesystem::temp_directory_path() / "bf-impostor.XXXXXX").string();
        scratch_ = ::mkdtemp(pattern.data());
        // Reachable from a user namespace, where root's files are anybody's.
        std::filesystem::permissions(scratch_, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                   std::filesystem::perms::group_exec |
                                                   std::filesystem::perms::others_read |
                                                   std::filesystem::perms::others_exec);
        // Another program: a copy of the file is already not the package's.
        impostor_ = scratch_ / "impostor";
        std::filesystem::copy_file(packaged, impostor_);
        fake_.write("bf-coreutils.list", std::string(packaged) + "\n");
    }
    void TearDown() override {
        std::error_code ignored;
        if (!scratch_.empty()) std::filesystem::remove_all(scratch_, ignored);
    }

    std::optional<CodeIdentity> identify(const Child& child) { return source_.identify(child.pid(), tokenOf(child.pid())); }

    testing::FakePackageDatabase fake_;
    LinuxCodeIdentity source_{{.packageDatabase = fake_.root(), .pathAliases = std::vector<PathAlias>{}}};
    std::filesystem::path scratch_;
    std::filesystem::path impostor_;
};

TEST_F(BorrowedIdentity, OnlyThePackagesOwnFileInOurNamespaceGetsItsName) {
    const Child genuine(Attack::none, impostor_);
    ASSERT_EQ(genuine.failure(), "");
    EXPECT_EQ(identify(genuine), (CodeIdentity{.identifier = "org.debian.bf-coreutils.sleep", .platformBinary = false}));

    const struct {
        Attack attack;
        const char* why;
    } attacks[] = {
        {Attack::ownNamespace, "mounted over the packaged program in a namespace of its own"},
        {Attack::descriptorFromOwnNamespace, "run in our namespace from a file mounted in another"},
    };
    for (const auto& [attack, why] : attacks) {
        const Child impostor(attack, impostor_);
        if (!impostor.failure().empty()) BRACKENFOLD_REQUIREMENT_MISSING() << why << ": " << impostor.failure();
        // Neither the package's name nor one made from the path it claims.
        EXPECT_EQ(identify(impostor), (CodeIdentity{.platformBinary = false})) << why;
    }
}

}  // namespace
}  // namespace brackenfold::platform::linux_code_identity
