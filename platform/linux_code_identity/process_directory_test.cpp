/*
 * Runs the stat parsers over tables of made-up texts, then ProcessDirectory over live processes.
 * The tables cover layouts that are hard to bring about in a real process, such as odd command
 * names and exiting threads. The live tests open this process, ids that cannot name one, and a
 * child that ends while its directory is still held open.
 */
#include "platform/linux_code_identity/process_directory.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "platform/linux_code_identity/test_support.hpp"

namespace brackenfold::platform::linux_code_identity {
namespace {

std::string ownStat() {
    std::ifstream in("/proc/self/stat");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(StartTime, IsTheTwentySecondFieldWhateverTheCommandNameHolds) {
    // The state letter is field 3, so the number n here is field n + 3: 18 is field 21 and
    // 987654321 is field 22.
    const std::string tail = " S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 987654321 20 21\n";
    const struct {
        std::string text;
        std::optional<std::uint64_t> startTime;
    } cases[] = {
        {"42 (bash)" + tail, 987654321},
        {"42 (a b) c)" + tail, 987654321},
        {"42 ((x)" + tail, 987654321},
        {"42 ()" + tail, 987654321},
        {"42 (bash) S 1 2 3", std::nullopt},
        {"42 (bash) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 -5 20", std::nullopt},
        {"42 (bash) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 12x 20", std::nullopt},
        {"no parenthesis at all", std::nullopt},
    };
    for (const auto& [text, startTime] : cases) EXPECT_EQ(parseStartTime(text), startTime) << text;
}

TEST(ProcessStat, AThreadRunsOnUnlessItEndedOrIsEnding) {
    // The name holds a parenthesis, so the parser must go by the last one. After it the state is
    // field 3, 1 to 5 are fields 4 to 8, and the flags are field 9.
    const auto stat = [](const char* state, const char* flags) {
        return std::string("42 (a) b) ") + state + " 1 2 3 4 5 " + flags + " 7 8 9 10 11 12 13 14 15 16 17 18 987 21\n";
    };
    // 4194308 is 4194304 + 4, so it has the exiting bit 0x4; 1077936192 and 64 leave that bit
    // clear.
    const struct {
        std::string text;
        bool runsOn;
    } cases[] = {
        {stat("S", "4194304"), true},
        {stat("R", "0"), true},
        {stat("D", "1077936192"), true},
        {stat("t", "64"), true},
        // Marked exiting: its memory, executable and descriptors go next.
        {stat("R", "4194308"), false},
        {stat("D", "4"), false},
        {stat("Z", "4194308"), false},
        {stat("Z", "0"), false},
        {stat("X", "0"), false},
        {stat("S", "x"), false},
        {"42 (bash) S 1 2", false},
        {"no parenthesis at all", false},
    };
    for (const auto& [text, runsOn] : cases) EXPECT_EQ(parseThreadRunsOn(text), runsOn) << text;
}

TEST(ProcessDirectory, ReadsThisProcessThroughItsDirectory) {
    const auto self = ProcessDirectory::open(::getpid());
    ASSERT_TRUE(self);
    // Other fields of stat, such as processor times, can change between the two reads; the start
    // time cannot.
    EXPECT_EQ(self->startTime(), parseStartTime(ownStat()));
    EXPECT_EQ(self->ownerUid(), ::geteuid());
    const auto link = self->executableLink();
    ASSERT_TRUE(link);
    EXPECT_TRUE(link->ends_with("/platform_linux_code_identity_test")) << *link;
    EXPECT_TRUE(self->openExecutable());
    EXPECT_TRUE(self->runsOn());
}

TEST(ProcessDirectory, NamesNoProcessForIdsThatCannotBeOne) {
    EXPECT_FALSE(ProcessDirectory::open(0));
    EXPECT_FALSE(ProcessDirectory::open(-1));
}

TEST(ProcessDirectory, ReadsNothingOnceItsProcessHasGone) {
    testing::WaitingChild child;
    ASSERT_GT(child.pid(), 0);
    // Opened while the child still waits, so that the reads after release() go through a
    // descriptor that outlived its process.
    const auto opened = ProcessDirectory::open(child.pid());
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->startTime());
    child.release();
    EXPECT_FALSE(opened->startTime());
    EXPECT_FALSE(opened->executableLink());
}

}  // namespace
}  // namespace brackenfold::platform::linux_code_identity
