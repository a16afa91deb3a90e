/*
 * Runs each built program as a child process with --help, --version and an unknown argument, and
 * checks the refusal text directly on a string stream. The children get a copy of the test's
 * environment with home, configuration and shared directory pointed into a temporary location.
 * That the shared directory is still missing afterwards shows that no program went on to its real
 * work.
 */
#include "platform/bundle/program_arguments.hpp"

#include <gtest/gtest.h>
#include <sysexits.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "platform/bundle/version.hpp"
#include "platform/paths/temporary_location.hpp"
#include "platform/privileged/process.hpp"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace brackenfold::platform::bundle {
namespace {

using privileged::ProcessResult;

// name is what the program must call itself in its output; path is the binary to run.
struct Program {
    std::string name;
    std::string path;
};

// Every program of the product, as built.
std::vector<Program> programs() {
    return {
        {"BrackenfoldFilter", BRACKENFOLD_FILTER_PROGRAM},
        {"BrackenfoldProxy", BRACKENFOLD_PROXY_PROGRAM},
        {"brackenfold-namer", BRACKENFOLD_NAMER_PROGRAM},
        {"brackenfold-admin", BRACKENFOLD_ADMIN_PROGRAM},
#ifdef BRACKENFOLD_APP_PROGRAM
        {"Brackenfold", BRACKENFOLD_APP_PROGRAM},
#endif
    };
}

// Runs `program` with one argument in a world of its own: whatever it would
// start or write (as root, here) stays in a temporary directory, and a
// program that starts instead of answering is stopped.
ProcessResult run(const Program& program, const std::string& argument, const paths::TemporaryLocation& place) {
    std::vector<std::string> environment;
    // The array ends with a null pointer, not with a count.
    for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
    // Qt's offscreen platform lets a graphical program run without a display.
    environment.push_back("QT_QPA_PLATFORM=offscreen");
    environment.push_back("HOME=" + place.root().string());
    environment.push_back("XDG_CONFIG_HOME=" + (place.root() / "config").string());
    environment.push_back("BRACKENFOLD_SHARED_DIR=" + place.location().directory.string());
    return privileged::runProcess({program.path, argument}, {.searchPath = false,
                                                             .environment = environment,
                                                             .captureOutput = true,
                                                             .timeout = std::chrono::seconds(20)});
}

TEST(ProgramArguments, EveryProgramAnswersHelpAndVersionAndRefusesWhatItDoesNotTake) {
    // One location serves all the runs, so the single check at the end covers each program and
    // each argument.
    const paths::TemporaryLocation place;
    for (const auto& program : programs()) {
        SCOPED_TRACE(program.name);

        const auto help = run(program, "--help", place);
        EXPECT_TRUE(help.exitedWith(EX_OK));
        EXPECT_NE(help.output.find("usage: " + program.name), std::string::npos) << help.output;

        const auto version = run(program, "--version", place);
        EXPECT_TRUE(version.exitedWith(EX_OK));
        EXPECT_NE(version.output.find(program.name + " " + std::string(build::shortVersion)), std::string::npos)
            << version.output;

        const auto bogus = run(program, "--bogus", place);
        // On failure, prints how the process ended as well as its status, which helps to tell a
        // wrong status from a program that did not exit by itself.
        EXPECT_TRUE(bogus.exitedWith(EX_USAGE)) << static_cast<int>(bogus.ending) << " " << bogus.exitStatus;
        // The refusal goes to the error stream, so the captured output has to stay empty.
        EXPECT_EQ(bogus.output, "");
    }
    // Nothing was started: no program made the shared directory.
    EXPECT_FALSE(std::filesystem::exists(place.location().directory));
}

TEST(ProgramArguments, ARefusalNamesTheArgumentsAndShowsTheUsage) {
    const ProgramUsage usage{.name = "prog", .summary = "a program", .forms = {{.arguments = "", .effect = "run"}}};
    std::ostringstream err;

    EXPECT_EQ(refuseArguments(usage, {"--bogus", "x"}, err), EX_USAGE);

    // The form without arguments keeps the full column: one space after the name, nine for the
    // width of --version and two more make twelve.
    EXPECT_EQ(err.str(), "prog: arguments not understood: --bogus x\n"
                         "usage: prog            (run)\n"
                         "       prog --help     (this text)\n"
                         "       prog --version  (the version)\n");
}

}  // namespace
}  // namespace brackenfold::platform::bundle
