/*
 * Runs real programs through runProcess and checks the ending, exit status and captured output.
 * The cases turn searchPath off and give absolute paths, except the one that looks for a missing
 * name on PATH.
 */
#include "platform/privileged/process.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>

namespace brackenfold::platform::privileged {
namespace {

TEST(RunProcess, PassesArgumentsVerbatimWithoutAShell) {
    const auto result = runProcess({"/bin/echo", "$HOME", "; rm -rf /", "`id`"},
                                   ProcessOptions{.searchPath = false, .captureOutput = true});
    EXPECT_TRUE(result.exitedWith(0));
    EXPECT_EQ(result.output, "$HOME ; rm -rf / `id`\n");
}

TEST(RunProcess, GivesTheChildExactlyTheEnvironmentAskedFor) {
    const auto result =
        runProcess({"/usr/bin/env"}, ProcessOptions{.searchPath = false,
                                                    .environment = std::vector<std::string>{"ONLY=this"},
                                                    .captureOutput = true});
    EXPECT_TRUE(result.exitedWith(0));
    EXPECT_EQ(result.output, "ONLY=this\n");
}

// A status of 7 comes from a program that ran, while a missing file or name makes the spawn itself
// fail, so the ending stays notStarted.
TEST(RunProcess, ReportsTheExitStatusAndAProgramThatCannotStart) {
    EXPECT_TRUE(runProcess({"/bin/sh", "-c", "exit 7"}, ProcessOptions{.searchPath = false}).exitedWith(7));
    EXPECT_EQ(runProcess({"/nonexistent/program"}, ProcessOptions{.searchPath = false}).ending,
              ProcessResult::Ending::notStarted);
    EXPECT_EQ(runProcess({"no-such-program-anywhere"}, ProcessOptions{}).ending, ProcessResult::Ending::notStarted);
}

// exec puts sleep in the shell's own process, so the kill reaches the sleep itself. The output
// check shows that text read before the deadline survives the timeout.
TEST(RunProcess, KillsAChildThatOutrunsItsTimeout) {
    const auto result = runProcess(
        {"/bin/sh", "-c", "echo started; exec sleep 60"},
        ProcessOptions{.searchPath = false, .captureOutput = true, .timeout = std::chrono::milliseconds(100)});
    EXPECT_EQ(result.ending, ProcessResult::Ending::timedOut);
    EXPECT_EQ(result.output, "started\n");
}

// The sleep lasts 60 seconds and the timeout is 30, so waiting for the pipe to close would end as
// timedOut and fail the first check. The printed process id lets the test end the sleep.
TEST(RunProcess, DoesNotWaitForDescendantsThatKeepTheOutputOpen) {
    // The background child inherits the pipe; the answer must not wait for it.
    const auto result =
        runProcess({"/bin/sh", "-c", "exec 2>/dev/null; sleep 60 & echo $!; exit 0"},
                   ProcessOptions{.searchPath = false, .captureOutput = true, .timeout = std::chrono::seconds(30)});
    EXPECT_TRUE(result.exitedWith(0));
    const int descendant = std::stoi(result.output);
    EXPECT_GT(descendant, 0);
    ::kill(descendant, SIGKILL);
}

}  // namespace
}  // namespace brackenfold::platform::privileged
