// The BrackenfoldFilter program itself: what it says and returns without a
// framework, and a short demonstration run on the simulated one.

#include <sys/wait.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/paths/temporary_location.hpp"

namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

std::string contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class FilterProgram : public ::testing::Test {
protected:
    // Runs the program with the shared directory in the test's own place.
    Outcome run(const std::string& arguments) {
        const fs::path out = temporary.root() / "out.txt";
        const fs::path err = temporary.root() / "err.txt";
        const std::string command = "BRACKENFOLD_SHARED_DIR='" + shared().string() + "' '" BRACKENFOLD_FILTER_PROGRAM "' " +
                                    arguments + " >'" + out.string() + "' 2>'" + err.string() + "'";
        const int raw = std::system(command.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, contentOf(out), contentOf(err)};
    }

    fs::path scenario(const std::string& json) {
        const fs::path path = temporary.root() / "scenario.json";
        std::ofstream(path) << json;
        return path;
    }

    fs::path shared() const { return temporary.location().directory; }

    brackenfold::platform::paths::TemporaryLocation temporary;
};

TEST_F(FilterProgram, RefusesToRunWithoutAFramework) {
    const auto outcome = run("");
    EXPECT_EQ(outcome.status, 69);  // EX_UNAVAILABLE
    EXPECT_THAT(outcome.err, HasSubstr("no content-filter framework is available on this system yet"));
    EXPECT_THAT(outcome.err, HasSubstr("--simulate <scenario.json>"));
}

TEST_F(FilterProgram, ExplainsWhatIsWrongWithItsArgumentsOrScenario) {
    EXPECT_EQ(run("--simulate").status, 64);  // EX_USAGE
    EXPECT_EQ(run("--simulate '" + (temporary.root() / "missing.json").string() + "'").status, 66);  // EX_NOINPUT

    const auto outcome = run("--simulate '" + scenario(R"({"events": []})").string() + "'");
    EXPECT_EQ(outcome.status, 65);  // EX_DATAERR
    EXPECT_THAT(outcome.err, HasSubstr("scenario.json: the scenario must start the filter exactly once"));
}

TEST_F(FilterProgram, PlaysADemonstrationScenario) {
    fs::create_directories(shared());
    const auto outcome = run("--simulate '" + scenario(R"({
      "processes": [{"pid": 300, "identifier": "com.example.tracker.Agent"}],
      "events": [
        {"at": 0, "rules": {"default": "SilentAllow", "rules": [
          {"process": {"Signature": "com.example.tracker.Agent"}, "scope": "AnyEndpoint", "action": "Deny"}]}},
        {"at": 0, "start": true},
        {"at": 0.5, "flow": {"name": "tracker", "pid": 300, "address": "203.0.113.9", "port": 443, "protocol": "tcp"}},
        {"at": 0.5, "flow": {"name": "lookup", "pid": 300, "address": "9.9.9.9", "port": 53, "protocol": "udp"}},
        {"at": 1.5, "stop": 5}
      ]})").string() + "'");

    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "tracker: dropped\nlookup: allowed\n");
    const std::string log = contentOf(shared() / "diagnostics-extension.log");
    EXPECT_THAT(log, HasSubstr("Network extension started, version "));
    EXPECT_THAT(log, HasSubstr("Filtering active, every new flow is evaluated"));
    EXPECT_THAT(log, HasSubstr("Network extension stopping, version "));
    EXPECT_THAT(log, HasSubstr("reason provider disabled"));
    EXPECT_THAT(log, HasSubstr("Blocked Agent to 203.0.113.9:443"));
}

}  // namespace
