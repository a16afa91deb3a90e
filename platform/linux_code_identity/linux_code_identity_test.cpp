#include "platform/linux_code_identity/linux_code_identity.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/code_identity/audit_token.hpp"
#include "platform/linux_code_identity/file_digest.hpp"
#include "platform/linux_code_identity/test_support.hpp"

namespace brackenfold::platform::linux_code_identity {
namespace {

using code_identity::CodeIdentity;
using testing::FakePackageDatabase;

code_identity::AuditToken tokenOf(pid_t pid) {
    const auto process = ProcessDirectory::open(pid);
    EXPECT_TRUE(process);
    return code_identity::makeAuditToken({.pid = pid, .startTime = process->startTime().value_or(0)});
}

const std::filesystem::path& ownExecutable() {
    static const std::filesystem::path path = std::filesystem::canonical("/proc/self/exe");
    return path;
}

std::string ownMd5() {
    const int fd = ::open(ownExecutable().c_str(), O_RDONLY | O_CLOEXEC);
    auto md5 = md5HexOf(fd);
    ::close(fd);
    return md5.value_or("");
}

std::string md5sumsLine(const std::string& md5) { return md5 + "  " + ownExecutable().relative_path().string() + "\n"; }

// This test program, installed by a package of the test's fake database.
class PackagedProgram : public ::testing::Test {
protected:
    CodeIdentity identifyThisProcess() {
        const auto identity = identity_.identify(::getpid(), tokenOf(::getpid()));
        EXPECT_TRUE(identity);
        return identity.value_or(CodeIdentity{.identifier = "not examined"});
    }

    const std::string expectedIdentifier =
        "org.debian.bf-selftest.platform_linux_code_identity_test";
    FakePackageDatabase fake;
    LinuxCodeIdentity identity_{{.packageDatabase = fake.root(), .pathAliases = std::vector<PathAlias>{}}};
};

TEST_F(PackagedProgram, IsNamedByItsPackageAndIsThePlatformsWhenItsChecksumMatches) {
    fake.write("bf-selftest:amd64.list", "/usr\n" + ownExecutable().string() + "\n");
    fake.write("bf-selftest:amd64.md5sums", md5sumsLine(ownMd5()));
    EXPECT_EQ(identifyThisProcess(),
              (CodeIdentity{.identifier = expectedIdentifier, .teamIdentifier = std::nullopt, .platformBinary = true}));
}

TEST_F(PackagedProgram, IsNotThePlatformsWhenItsChecksumDiffersOrIsNotRecorded) {
    fake.write("bf-selftest.list", ownExecutable().string() + "\n");
    fake.write("bf-selftest.md5sums", md5sumsLine("00000000000000000000000000000000"));
    EXPECT_EQ(identifyThisProcess(), (CodeIdentity{.identifier = expectedIdentifier, .platformBinary = false}));

    fake.write("bf-selftest.md5sums", "");
    EXPECT_EQ(identifyThisProcess(), (CodeIdentity{.identifier = expectedIdentifier, .platformBinary = false}));
}

TEST_F(PackagedProgram, IsFoundUnderTheSpellingThePackageRecorded) {
    LinuxCodeIdentity aliased({.packageDatabase = fake.root(),
                               .pathAliases = std::vector<PathAlias>{
                                   {"/short", ownExecutable().parent_path().string()}}});
    fake.write("bf-selftest.list", "/short/" + ownExecutable().filename().string() + "\n");
    fake.write("bf-selftest.md5sums", ownMd5() + "  short/" + ownExecutable().filename().string() + "\n");
    EXPECT_EQ(aliased.identify(::getpid(), tokenOf(::getpid())),
              (CodeIdentity{.identifier = expectedIdentifier, .platformBinary = true}));
}

TEST_F(PackagedProgram, UnpackagedCodeHasNoIdentifierAndIsNotThePlatforms) {
    fake.write("other.list", "/usr/bin/other\n");
    EXPECT_EQ(identifyThisProcess(), (CodeIdentity{.platformBinary = false}));
}

TEST_F(PackagedProgram, WithoutAPackageDatabaseNothingIsKnown) {
    LinuxCodeIdentity withoutDatabase({.packageDatabase = fake.root() / "missing"});
    EXPECT_EQ(withoutDatabase.identify(::getpid(), tokenOf(::getpid())), CodeIdentity{});
}

TEST_F(PackagedProgram, IsExaminedOncePerDatabaseState) {
    fake.write("bf-selftest.list", ownExecutable().string() + "\n");
    fake.write("bf-selftest.md5sums", md5sumsLine(ownMd5()));
    EXPECT_TRUE(identifyThisProcess().platformBinary.value_or(false));
    EXPECT_TRUE(identifyThisProcess().platformBinary.value_or(false));
    EXPECT_EQ(identity_.executablesExamined(), 1);

    // An upgrade that records another checksum is seen at once.
    fake.write("bf-selftest.md5sums", md5sumsLine("ffffffffffffffffffffffffffffffff"));
    EXPECT_FALSE(identifyThisProcess().platformBinary.value_or(true));
    EXPECT_EQ(identity_.executablesExamined(), 2);
}

TEST_F(PackagedProgram, ATokenOfAnotherProcessInstanceIsNeverAnswered) {
    fake.write("bf-selftest.list", ownExecutable().string() + "\n");
    const auto own = tokenOf(::getpid());

    // The process id now belongs to a process that started at another time.
    const auto reused = code_identity::makeAuditToken(
        {.pid = ::getpid(), .startTime = code_identity::startTimeOf(own) + 1});
    EXPECT_EQ(identity_.identify(::getpid(), reused), std::nullopt);
    // A token must name the process id it is asked about, and be whole.
    EXPECT_EQ(identity_.identify(::getpid() + 1, own), std::nullopt);
    EXPECT_EQ(identity_.identify(::getpid(), std::span(own).first(31)), std::nullopt);
    EXPECT_EQ(identity_.executablesExamined(), 0);
}

TEST_F(PackagedProgram, AProcessThatHasGoneIsNeverAnswered) {
    fake.write("bf-selftest.list", ownExecutable().string() + "\n");
    int gate[2];
    ASSERT_EQ(::pipe2(gate, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(gate[1]);
        char byte = 0;
        (void)::read(gate[0], &byte, 1);
        ::_exit(0);
    }
    ::close(gate[0]);
    const auto token = tokenOf(child);
    // While it runs, the child runs this program.
    EXPECT_EQ(identity_.identify(child, token), (CodeIdentity{.identifier = expectedIdentifier, .platformBinary = false}));
    ::close(gate[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(identity_.identify(child, token), std::nullopt);
}

}  // namespace
}  // namespace brackenfold::platform::linux_code_identity
