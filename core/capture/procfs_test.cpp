/*
 * Checks the procfs readers twice: against a small tree built in a scratch directory, and against
 * the running system's own /proc. The fake tree works because each reader takes its root as an
 * argument and reads only link texts and comm files below it. The real run confirms that the
 * kernel's formats match what the fake tree assumes.
 */
#include "core/capture/procfs.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "core/capture/testing/scratch_dir.hpp"

namespace nerit::capture {
namespace {

namespace fs = std::filesystem;

class FakeProcfs : public ::testing::Test {
protected:
    void SetUp() override {
        // Only descriptor 3 counts as a socket: the pipe lacks the prefix, and "12x" is refused
        // because the number must fill the whole bracket.
        process(123, "fake", "/usr/bin/fake", {{"3", "socket:[4242]"}, {"4", "pipe:[1]"}, {"5", "socket:[12x]"}});
        process(124, "other", "/usr/sbin/other", {{"0", "socket:[77]"}});
        // The name "self" is not a number, so the scan must skip it and inode 999 must not appear
        // in the result.
        fs::create_directories(root() / "self" / "fd");
        fs::create_symlink("socket:[999]", root() / "self" / "fd" / "0");
        // A process whose descriptors cannot be listed.
        fs::create_directories(root() / "125");
        // Processes whose executable was replaced or removed while they ran
        // (a package upgrade): the kernel appends " (deleted)" to the link.
        process(126, "upgraded", "/usr/bin/upgraded (deleted)", {});
        process(127, "odd", "/opt/odd (deleted) (deleted)", {});
    }

    void process(int pid, const std::string& comm, const std::string& exe,
                 const std::vector<std::pair<std::string, std::string>>& descriptors) {
        const fs::path directory = root() / std::to_string(pid);
        fs::create_directories(directory / "fd");
        std::ofstream(directory / "comm") << comm << "\n";
        // The targets need not exist, since the readers take the text of a link and do not follow
        // it.
        fs::create_symlink(exe, directory / "exe");
        for (const auto& [fd, target] : descriptors) fs::create_symlink(target, directory / "fd" / fd);
    }

    fs::path root() const { return scratch.path(); }

    testing::ScratchDir scratch;
};

TEST_F(FakeProcfs, ExecutablePathAndName) {
    ProcfsProcessPaths paths(root());
    EXPECT_EQ(paths.executable_path(123), "/usr/bin/fake");
    // Process 125 has a directory but no exe link, and 9999 has no directory; both give no path.
    EXPECT_FALSE(paths.executable_path(125));
    EXPECT_FALSE(paths.executable_path(9999));
    EXPECT_EQ(paths.executable_path(126), "/usr/bin/upgraded");
    // Only the kernel's one suffix goes; the file's own name may hold the words.
    EXPECT_EQ(paths.executable_path(127), "/opt/odd (deleted)");
    // Without the suffix removed, the resolver would report the name as "upgraded (deleted)".
    ProcResolver resolver(std::make_shared<ProcfsProcessPaths>(root()));
    EXPECT_EQ(resolver.resolve(126, "upgraded").name, "upgraded");
    EXPECT_EQ(read_process_comm(root(), 124), "other");
    EXPECT_FALSE(read_process_comm(root(), 125));
}

TEST_F(FakeProcfs, SocketInodesMapToTheirProcess) {
    const auto inodes = scan_socket_inodes(root());
    EXPECT_EQ(inodes, (std::unordered_map<std::uint64_t, std::int32_t>{{4242, 123}, {77, 124}}));
    EXPECT_TRUE(scan_socket_inodes(root() / "missing").empty());
}

TEST(RealProcfs, FindsThisProcessAndItsSocket) {
    EXPECT_EQ(ProcfsProcessPaths().executable_path(getpid()), fs::read_symlink("/proc/self/exe").string());
    // The expected name is that of the test program itself, so renaming the executable breaks this
    // line.
    EXPECT_EQ(read_process_comm("/proc", getpid()), "capture_test");

    const int descriptor = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(descriptor, 0);
    struct stat status {};
    ASSERT_EQ(fstat(descriptor, &status), 0);
    // The scan has to run before the close, because the descriptor's link disappears with it.
    const auto inodes = scan_socket_inodes("/proc");
    close(descriptor);
    // For a socket, fstat gives the same inode number that the descriptor's link shows in
    // brackets.
    const auto found = inodes.find(status.st_ino);
    ASSERT_NE(found, inodes.end());
    EXPECT_EQ(found->second, getpid());
}

}  // namespace
}  // namespace nerit::capture
