#include "platform/linux_code_identity/linux_code_identity.hpp"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <sstream>

#include "core/rules/rule_engine.hpp"
#include "platform/code_identity/audit_token.hpp"
#include "platform/linux_code_identity/file_digest.hpp"
#include "platform/linux_code_identity/local_identifier.hpp"
#include "platform/linux_code_identity/package_database.hpp"
#include "platform/linux_code_identity/test_support.hpp"
#include "platform/paths/unique_fd.hpp"
#include "platform/testing/requirement.hpp"

namespace brackenfold::platform::linux_code_identity {
namespace {

using code_identity::CodeIdentity;
using testing::FakePackageDatabase;

using testing::tokenOf;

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

std::string contentOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A directory of the test's own, removed with it.
class ScratchDirectory {
public:
    ScratchDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "bf-programs.XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
    }
    ~ScratchDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::filesystem::path& root() const { return root_; }

    std::filesystem::path copyOf(const std::filesystem::path& program, const std::string& relative) const {
        const auto copy = root_ / relative;
        std::filesystem::create_directories(copy.parent_path());
        std::filesystem::copy_file(program, copy);
        return copy;
    }

private:
    std::filesystem::path root_;
};

// A child that runs `program` (a copy of sleep) until the test is done with
// it; made only once the program runs.
class RunningProgram {
public:
    explicit RunningProgram(const std::filesystem::path& program) {
        int started[2];
        EXPECT_EQ(::pipe2(started, O_CLOEXEC), 0);
        const std::string path = program.string();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execl(path.c_str(), path.c_str(), "3600", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(started[1]);
        // The pipe closes when exec succeeds.
        char byte = 0;
        while (::read(started[0], &byte, 1) > 0) {
        }
        ::close(started[0]);
    }
    ~RunningProgram() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

nerit::flow::Flow flowOf(const CodeIdentity& identity) {
    using namespace nerit;
    flow::ProcessInfo process{.pid = 7, .name = "program", .signing_id = identity.identifier};
    flow::Endpoint endpoint{.host = "example.com", .ip = *flow::IpAddress::parse("192.0.2.1"), .port = 443};
    return flow::Flow::create(flow::FlowId{1}, std::move(process), std::move(endpoint), flow::Proto::Tcp,
                              flow::Direction::Outbound, flow::from_unix_ms(0));
}

std::string md5sumsLine(const std::string& md5) { return md5 + "  " + ownExecutable().relative_path().string() + "\n"; }

// This test program, installed by a package of the test's fake database.
class PackagedProgram : public ::testing::Test {
protected:
    CodeIdentity identifyThisProcess() { return identifyWith(identity_); }
    static CodeIdentity identifyWith(LinuxCodeIdentity& source) {
        const auto identity = source.identify(::getpid(), tokenOf(::getpid()));
        EXPECT_TRUE(identity);
        return identity.value_or(CodeIdentity{.identifier = "not examined"});
    }

    const std::string expectedIdentifier =
        "org.debian.bf-selftest.platform_linux_code_identity_test";
    FakePackageDatabase fake;
    // Digested while it waits, as a small program is.
    LinuxCodeIdentity identity_{{.packageDatabase = fake.root(),
                                 .pathAliases = std::vector<PathAlias>{},
                                 .digestAtOnceUpTo = std::numeric_limits<std::int64_t>::max()}};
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
                               .pathAliases = std::vector<PathAlias>{{"/short", ownExecutable().parent_path().string()}},
                               .digestAtOnceUpTo = std::numeric_limits<std::int64_t>::max()});
    fake.write("bf-selftest.list", "/short/" + ownExecutable().filename().string() + "\n");
    fake.write("bf-selftest.md5sums", ownMd5() + "  short/" + ownExecutable().filename().string() + "\n");
    EXPECT_EQ(aliased.identify(::getpid(), tokenOf(::getpid())),
              (CodeIdentity{.identifier = expectedIdentifier, .platformBinary = true}));
}

TEST_F(PackagedProgram, UnpackagedCodeIsNamedByItsPathAndIsNotThePlatforms) {
    fake.write("other.list", "/usr/bin/other\n");
    EXPECT_EQ(identifyThisProcess(),
              (CodeIdentity{.identifier = localIdentifier(ownExecutable().string()), .platformBinary = false}));
}

// Two programs no package installed, run from a scratch directory: each is
// a program of its own to the rules, and one whose file is gone is nobody.
TEST_F(PackagedProgram, UnpackagedProgramsAreEachTheirOwn) {
    const ScratchDirectory scratch;
    const auto one = scratch.copyOf("/usr/bin/sleep", "a.b/c");
    const auto other = scratch.copyOf("/usr/bin/sleep", "a/b.c");
    const RunningProgram first(one);
    const RunningProgram second(other);
    const auto firstIdentity = identity_.identify(first.pid(), tokenOf(first.pid()));
    const auto secondIdentity = identity_.identify(second.pid(), tokenOf(second.pid()));
    ASSERT_TRUE(firstIdentity && secondIdentity);
    EXPECT_EQ(*firstIdentity, (CodeIdentity{.identifier = localIdentifier(one.string()), .platformBinary = false}));
    EXPECT_EQ(*secondIdentity, (CodeIdentity{.identifier = localIdentifier(other.string()), .platformBinary = false}));

    using namespace nerit;
    rules::RuleEngine engine(rules::DefaultPolicy::SilentAllow);
    engine.add_rule({rules::process_match::Signature{*firstIdentity->identifier}, rules::scope::AnyEndpoint{},
                     rules::Action::Deny});
    EXPECT_EQ(engine.evaluate(flowOf(*firstIdentity)), rules::Verdict::Deny);
    EXPECT_EQ(engine.evaluate(flowOf(*secondIdentity)), rules::Verdict::Allow);

    // Removed while it runs: the path no longer names what it runs.
    std::filesystem::remove(other);
    const RunningProgram third(one);
    std::filesystem::remove(one);
    EXPECT_EQ(identity_.identify(third.pid(), tokenOf(third.pid())), (CodeIdentity{.platformBinary = false}));
}

// Nothing is packaged then, and whether code is the system's own cannot be asked.
TEST_F(PackagedProgram, WithoutAPackageDatabaseAProgramIsNamedByItsPathAlone) {
    LinuxCodeIdentity withoutDatabase({.packageDatabase = fake.root() / "missing"});
    EXPECT_EQ(withoutDatabase.identify(::getpid(), tokenOf(::getpid())),
              CodeIdentity{.identifier = localIdentifier(ownExecutable().string())});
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

// A large program is digested on a thread of its own, never while its
// connection waits; the digest outlives package changes and restarts.
TEST_F(PackagedProgram, ALargeProgramsDigestIsTakenAsideAndKeptAcrossPackageChangesAndRestarts) {
    fake.write("bf-selftest.list", ownExecutable().string() + "\n");
    fake.write("bf-selftest.md5sums", md5sumsLine(ownMd5()));
    const ScratchDirectory scratch;
    const auto kept = scratch.root() / "digests";
    const LinuxCodeIdentityOptions options{.packageDatabase = fake.root(),
                                           .pathAliases = std::vector<PathAlias>{},
                                           .digestDirectory = kept,
                                           .digestAtOnceUpTo = 0};
    {
        LinuxCodeIdentity large(options);
        EXPECT_EQ(large.identify(::getpid(), tokenOf(::getpid())),
                  (CodeIdentity{.identifier = expectedIdentifier, .platformBinary = std::nullopt}))
            << "the check ran while the connection waited";
        large.settleDigests();
        EXPECT_TRUE(identifyWith(large).platformBinary.value_or(false));
        // Another package changes: this file's digest still holds.
        fake.write("other.list", "/usr/bin/other\n");
        EXPECT_TRUE(identifyWith(large).platformBinary.value_or(false));
    }
    // A restart reads the digests back.
    EXPECT_TRUE(identifyWith(*std::make_unique<LinuxCodeIdentity>(options)).platformBinary.value_or(false));

    // Only a file of the daemon's own, exactly as it writes it, is read.
    const auto file = kept / ExecutableDigests::fileName;
    const std::string written = contentOf(file);
    const struct {
        std::function<void()> spoil;
        const char* why;
    } spoiled[] = {
        {[&] { std::filesystem::permissions(file, std::filesystem::perms::group_read, std::filesystem::perm_options::add); },
         "readable by others"},
        {[&] { std::ofstream(file, std::ios::trunc) << written << "1 2 3 4 5 notadigest\n"; }, "a malformed line"},
        {[&] {
             std::filesystem::rename(file, kept / "elsewhere");
             std::filesystem::create_symlink(kept / "elsewhere", file);
         },
         "a link"},
    };
    for (const auto& [spoil, why] : spoiled) {
        std::filesystem::remove_all(kept);
        {
            LinuxCodeIdentity writer(options);
            (void)writer.identify(::getpid(), tokenOf(::getpid()));
            writer.settleDigests();
        }
        spoil();
        LinuxCodeIdentity reader(options);
        EXPECT_EQ(reader.identify(::getpid(), tokenOf(::getpid()))->platformBinary, std::nullopt) << why;
        reader.settleDigests();
    }
}

// Moves the file's change time, as any change of its mode or contents does.
void changeStateOf(const std::filesystem::path& file) {
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    struct stat after = before;
    // The kernel stamps changes with a clock of a few milliseconds' grain.
    for (int turn = 0; turn < 1000 && after.st_ctim.tv_sec == before.st_ctim.tv_sec &&
                       after.st_ctim.tv_nsec == before.st_ctim.tv_nsec;
         ++turn) {
        ASSERT_EQ(::chmod(file.c_str(), turn % 2 == 0 ? 0700 : 0755), 0);
        ASSERT_EQ(::stat(file.c_str(), &after), 0);
    }
}

// Telling programs apart by their names alone, as site blocking tells a
// browser: a program's file is never read, however large, and each state of
// it is looked up once.
TEST_F(PackagedProgram, NamingAloneNeverReadsAProgramAndLooksUpEachStateOfItsFileOnce) {
    const ScratchDirectory scratch;
    const auto browser = scratch.copyOf("/usr/bin/sleep", "lib/browser/browser");
    std::filesystem::resize_file(browser, std::uintmax_t{300} << 20);
    fake.write("browser.list", browser.string() + "\n");
    fake.write("browser.md5sums", std::string(32, '0') + "  " + browser.relative_path().string() + "\n");
    LinuxCodeIdentity naming({.packageDatabase = fake.root(),
                              .pathAliases = std::vector<PathAlias>{},
                              .checkPackagedContents = false});
    const CodeIdentity named{.identifier = packageIdentifier("browser", browser.string()), .platformBinary = std::nullopt};

    const RunningProgram first(browser);
    const paths::UniqueFd reads(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    ASSERT_GE(::inotify_add_watch(reads.get(), browser.c_str(), IN_ACCESS), 0);
    std::array<char, 4096> events{};
    std::optional<RunningProgram> second;
    std::optional<RunningProgram> replacement;
    const struct {
        const char* what;
        std::function<pid_t()> run;
        int examined;
    } steps[] = {
        {"its first connection", [&] { return first.pid(); }, 1},
        {"its next connection", [&] { return first.pid(); }, 1},
        {"another process of the same file", [&] { return second.emplace(browser).pid(); }, 1},
        {"its file changed", [&] { changeStateOf(browser); return first.pid(); }, 2},
        {"a new file in its place",
         [&] {
             const auto staged = scratch.copyOf("/usr/bin/sleep", "staged");
             std::filesystem::rename(staged, browser);
             return replacement.emplace(browser).pid();
         },
         3},
    };
    for (const auto& [what, run, examined] : steps) {
        const pid_t pid = run();
        // The kernel reads the file to start a program.
        while (::read(reads.get(), events.data(), events.size()) > 0) {
        }
        EXPECT_EQ(naming.identify(pid, tokenOf(pid)), named) << what;
        EXPECT_EQ(naming.executablesExamined(), examined) << what;
        naming.settleDigests();
        EXPECT_LT(::read(reads.get(), events.data(), events.size()), 0) << what << ": the program's file was read";
    }
}

// A child that runs `program` ("sleep 3600") in a user and mount namespace
// of its own, as `unshare --user --map-current-user --mount` starts it; made
// only once the program runs. No process where no namespace can be made.
class NamespacedProgram {
public:
    explicit NamespacedProgram(const std::filesystem::path& program) {
        int started[2];
        if (::pipe2(started, O_CLOEXEC) != 0) return;
        const std::string path = program.string();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(started[0]);
            run(path.c_str(), started[1]);
        }
        ::close(started[1]);
        char failed = 0;
        const bool ran = ::read(started[0], &failed, 1) == 0;
        ::close(started[0]);
        if (!ran) end();
    }
    ~NamespacedProgram() { end(); }
    NamespacedProgram(const NamespacedProgram&) = delete;
    NamespacedProgram& operator=(const NamespacedProgram&) = delete;

    std::optional<pid_t> pid() const { return pid_ > 0 ? std::optional(pid_) : std::nullopt; }

private:
    // Only system calls after fork: the parent has other threads.
    static void run(const char* path, int report) {
        const auto writeAll = [](const char* file, const char* text, std::size_t length) {
            const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
            if (fd >= 0) {
                (void)::write(fd, text, length);
                ::close(fd);
            }
        };
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0) {
            writeAll("/proc/self/setgroups", "deny", 4);
            writeAll("/proc/self/uid_map", "0 0 1", 5);
            writeAll("/proc/self/gid_map", "0 0 1", 5);
            ::execl(path, path, "3600", static_cast<char*>(nullptr));
        }
        const char failed = 'x';
        (void)::write(report, &failed, 1);
        ::_exit(127);
    }
    void end() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    pid_t pid_ = -1;
};

// A browser is one by what it runs, not by where it was started from: for
// the packages known by their contents, the installed program run from a
// namespace of the user's own and a byte-for-byte copy of it elsewhere are
// that package's program; a file only the same size is read once and is not,
// and a program of another size is never read.
TEST_F(PackagedProgram, AProgramKnownByItsContentsIsItselfFromAnotherNamespaceOrAsACopy) {
    if (::geteuid() != 0) BRACKENFOLD_REQUIREMENT_MISSING() << "the programs are run from a namespace of root's making";
    const ScratchDirectory scratch;
    using std::filesystem::perms;
    std::filesystem::permissions(scratch.root(), perms::owner_all | perms::group_exec | perms::others_exec);
    const auto browser = scratch.copyOf("/usr/bin/sleep", "lib/browser/browser");
    const auto copy = scratch.copyOf("/usr/bin/sleep", "home/ann/browser");
    const auto lookalike = scratch.copyOf("/usr/bin/sleep", "home/ann/lookalike");
    {
        std::fstream edit(lookalike, std::ios::in | std::ios::out | std::ios::binary);
        edit.seekp(100);
        edit.put('\x7f');
    }
    // Still sleep, with bytes after the end of its image.
    const auto other = scratch.copyOf("/usr/bin/sleep", "home/ann/other");
    std::ofstream(other, std::ios::app | std::ios::binary) << "more";
    ASSERT_NE(std::filesystem::file_size(other), std::filesystem::file_size(browser));
    const int browserFile = ::open(browser.c_str(), O_RDONLY | O_CLOEXEC);
    const auto md5 = md5HexOf(browserFile).value_or("");
    ::close(browserFile);
    fake.write("browser.list", browser.string() + "\n");
    fake.write("browser.md5sums", md5 + "  " + browser.relative_path().string() + "\n");
    LinuxCodeIdentity naming({.packageDatabase = fake.root(),
                              .pathAliases = std::vector<PathAlias>{},
                              .checkPackagedContents = false,
                              .packagesKnownByContents = {"browser"}});
    const auto packaged = packageIdentifier("browser", browser.string());

    const paths::UniqueFd reads(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    for (const auto& file : {copy, lookalike, other}) {
        ASSERT_GE(::inotify_add_watch(reads.get(), file.c_str(), IN_ACCESS), 0);
    }
    std::array<char, 4096> events{};
    const auto drainReads = [&] {
        bool read = false;
        while (::read(reads.get(), events.data(), events.size()) > 0) read = true;
        return read;
    };
    std::vector<std::unique_ptr<RunningProgram>> running;
    std::vector<std::unique_ptr<NamespacedProgram>> namespaced;
    const auto here = [&](const std::filesystem::path& program) {
        return [&, program]() -> std::optional<pid_t> {
            return running.emplace_back(std::make_unique<RunningProgram>(program))->pid();
        };
    };
    const auto inOwnNamespace = [&](const std::filesystem::path& program) {
        return [&, program] { return namespaced.emplace_back(std::make_unique<NamespacedProgram>(program))->pid(); };
    };
    const struct {
        const char* what;
        std::function<std::optional<pid_t>()> run;
        std::string identifier;
        bool read;
    } cases[] = {
        {"the installed program", here(browser), packaged, false},
        {"the installed program from a namespace of its own", inOwnNamespace(browser), packaged, false},
        {"a copy in a home directory", here(copy), packaged, true},
        {"another process of the copy", here(copy), packaged, false},
        {"the copy from a namespace of its own", inOwnNamespace(copy), packaged, false},
        {"a file of the same size but other contents", here(lookalike), localIdentifier(lookalike.string()), true},
        {"a program of another size", here(other), localIdentifier(other.string()), false},
    };
    for (const auto& [what, run, identifier, read] : cases) {
        const auto pid = run();
        if (!pid) BRACKENFOLD_REQUIREMENT_MISSING() << "no user and mount namespace can be made here: " << what;
        // The kernel reads the file to start a program.
        drainReads();
        const auto identity = naming.identify(*pid, tokenOf(*pid));
        ASSERT_TRUE(identity) << what;
        EXPECT_EQ(identity->identifier, identifier) << what;
        EXPECT_EQ(drainReads(), read) << what << (read ? ": the file was not read" : ": the file was read");
    }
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

TEST_F(PackagedProgram, AProgramThatReplacedTheOneATokenNamesIsNeverAnsweredForIt) {
    fake.write("bf-selftest.list", ownExecutable().string() + "\n");
    // A copy of the test that execs sleep once released: the same process id
    // and start time, another program.
    int gate[2];
    ASSERT_EQ(::pipe2(gate, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(gate[1]);
        char byte = 0;
        (void)::read(gate[0], &byte, 1);
        ::execl("/bin/sleep", "sleep", "3600", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(gate[0]);
    const auto before = tokenOf(child);
    EXPECT_EQ(identity_.identify(child, before), (CodeIdentity{.identifier = expectedIdentifier, .platformBinary = false}));

    ::close(gate[1]);
    const auto process = ProcessDirectory::open(child);
    ASSERT_TRUE(process);
    const auto programBefore = code_identity::fieldsOf(before).executableInode;
    for (int i = 0; i < 500 && process->programImage() && process->programImage()->executableInode == programBefore; ++i) {
        ::usleep(10'000);
    }
    const auto after = tokenOf(child);
    const auto answeredBefore = identity_.identify(child, before);
    const auto answeredAfter = identity_.identify(child, after);
    const bool ranOnAfterExec = identity_.runsOn(child, before);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);

    ASSERT_EQ(code_identity::startTimeOf(after), code_identity::startTimeOf(before));
    ASSERT_NE(after, before) << "the child did not exec";
    EXPECT_EQ(answeredBefore, std::nullopt) << "the program before the exec was answered for";
    EXPECT_TRUE(ranOnAfterExec) << "the process that execed was taken for gone";
    ASSERT_TRUE(answeredAfter);
    EXPECT_NE(answeredAfter->identifier, expectedIdentifier);
}

TEST_F(PackagedProgram, AProcessThatHasGoneIsNeverAnswered) {
    fake.write("bf-selftest.list", ownExecutable().string() + "\n");
    testing::WaitingChild child;
    ASSERT_GT(child.pid(), 0);
    const auto token = tokenOf(child.pid());
    // While it runs, the child runs this program.
    EXPECT_EQ(identity_.identify(child.pid(), token),
              (CodeIdentity{.identifier = expectedIdentifier, .platformBinary = false}));
    EXPECT_TRUE(identity_.runsOn(child.pid(), token));
    child.release();
    EXPECT_EQ(identity_.identify(child.pid(), token), std::nullopt);
    EXPECT_FALSE(identity_.runsOn(child.pid(), token));
}

// The thread that outlives the main thread of `AProcessWhoseMainThreadEnded...`:
// it ends the program once the gate it reads closes. System calls only: it
// shares the forked copy's memory without a thread library of its own.
__attribute__((no_sanitize("address", "thread", "undefined"))) int waitForTheGateAlone(void* gate) {
    char byte = 0;
    ::syscall(SYS_read, *static_cast<int*>(gate), &byte, 1);
    ::syscall(SYS_exit_group, 0);
    return 0;
}

// Polls `done` for up to 5 s.
bool within5s(const std::function<bool()>& done) {
    for (int i = 0; i < 500; ++i) {
        if (done()) return true;
        ::usleep(10'000);
    }
    return done();
}

TEST_F(PackagedProgram, AProcessWhoseMainThreadEndedRunsOnUnreadUntilItsLastThreadEnds) {
    fake.write("bf-selftest.list", ownExecutable().string() + "\n");
    // The main thread ends once `started` closes, the other once `gate` does.
    static int gate[2];
    int started[2];
    ASSERT_EQ(::pipe2(gate, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(started, O_CLOEXEC), 0);
    static std::array<char, 64 * 1024> stack;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(gate[1]);
        ::close(started[1]);
        if (::clone(waitForTheGateAlone, stack.data() + stack.size(),
                    CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_SIGHAND | CLONE_THREAD | CLONE_SYSVSEM, &gate[0]) < 0) {
            ::_exit(2);
        }
        char byte = 0;
        ::syscall(SYS_read, started[0], &byte, 1);
        ::syscall(SYS_exit, 0);
    }
    ::close(gate[0]);
    ::close(started[0]);
    const auto token = tokenOf(child);
    ::close(started[1]);
    const auto process = ProcessDirectory::open(child);
    ASSERT_TRUE(process);
    const bool mainThreadEnded = within5s([&] { return !process->executableLink(); });

    const auto unread = identity_.identify(child, token);
    const bool ranOnUnread = identity_.runsOn(child, token);
    ::close(gate[1]);
    // Ended, not yet reaped: procfs still shows it.
    const bool endedUnreaped = within5s([&] { return !process->runsOn(); }) && process->startTime();
    const bool ranOnEnded = identity_.runsOn(child, token);
    ::waitpid(child, nullptr, 0);

    ASSERT_TRUE(mainThreadEnded);
    EXPECT_EQ(unread, std::nullopt);
    EXPECT_TRUE(ranOnUnread) << "a program whose main thread ended was taken for gone";
    ASSERT_TRUE(endedUnreaped);
    EXPECT_FALSE(ranOnEnded) << "a program that ended was taken for running";
    EXPECT_FALSE(identity_.runsOn(child, token));
}

}  // namespace
}  // namespace brackenfold::platform::linux_code_identity
