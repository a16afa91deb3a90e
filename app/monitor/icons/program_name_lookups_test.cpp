/*
 * Checks that names arrive through the workspace alone and that each is looked up a single time.
 * The fixture installs two desktop applications and one bare program, then attaches the name table
 * to a queue that moves only when the test runs the dispatcher. A test can therefore read a name
 * before the answer is in, drain the queue, and read it again.
 */
#include "app/monitor/icons/program_name_lookups.hpp"

#include <gtest/gtest.h>

#include "app/services/live/program_name.hpp"
#include "platform/dispatch/manual_dispatcher.hpp"
#include "platform/workspace/simulated_workspace.hpp"

namespace brackenfold::app {
namespace {

// Names through a workspace of the test's making, on a queue the test runs
// by hand, and no icon asked for anywhere.
class ProgramNameLookupsTest : public ::testing::Test {
protected:
    void SetUp() override {
        workspace_->install("org.mozilla.firefox", {.entryFile = "firefox.desktop", .icon = "", .name = "Firefox"});
        workspace_->install("org.debian.chromium", {.entryFile = "chromium.desktop", .icon = "", .name = "Chromium"});
        workspace_->installProgram("org.debian.python3_11-minimal.python3_11", "python3.11");
        lookUpProgramNames(names_, workspace_, dispatcher_.makeSerialQueue("org.example.programnames"));
    }
    // Runs what is still queued while the names and the workspace exist; the members are destroyed
    // only after this body.
    ~ProgramNameLookupsTest() override { dispatcher_.runUntilIdle(); }

    std::shared_ptr<platform::workspace::SimulatedWorkspace> workspace_ =
        std::make_shared<platform::workspace::SimulatedWorkspace>();
    platform::dispatch::ManualDispatcher dispatcher_{
        std::make_shared<nerit::flow::ManualClock>(nerit::flow::Instant(std::chrono::seconds(1'700'000'000)))};
    KnownProgramNames names_;
};

TEST_F(ProgramNameLookupsTest, ADesktopNameIsLookedUpWithoutAnyIcon) {
    struct Case {
        const char* identifier;
        const char* before;
        const char* after;
    };
    // The first two end with the desktop entry's name, python3_11 with the installed file name
    // python3.11, and the absent one keeps the last component of its identifier.
    const Case cases[] = {
        {"org.mozilla.firefox", "firefox", "Firefox"},
        {"org.debian.chromium.chromium", "chromium", "Chromium"},
        {"org.debian.python3_11-minimal.python3_11", "python3_11", "python3.11"},
        {"org.example.Absent", "Absent", "Absent"},
    };
    // Named from the identity alone until the answers are in.
    for (const Case& c : cases) EXPECT_EQ(programName(c.identifier, "", names_), c.before) << c.identifier;
    // The loop above is also what asks for the names; the answers come in here.
    dispatcher_.runUntilIdle();
    for (const Case& c : cases) EXPECT_EQ(programName(c.identifier, "", names_), c.after) << c.identifier;
}

TEST_F(ProgramNameLookupsTest, EachNameIsLookedUpOnceAlsoWhenThereIsNone) {
    for (int asked = 0; asked < 3; ++asked) {
        (void)programName("org.mozilla.firefox", "", names_);
        (void)programName("org.example.Absent", "", names_);
        // Draining in every round makes the later rounds meet a finished lookup, not one still
        // waiting, so a missing name has to be remembered as well.
        dispatcher_.runUntilIdle();
    }
    EXPECT_EQ(workspace_->lookups("org.mozilla.firefox"), 1U);
    EXPECT_EQ(workspace_->lookups("org.example.Absent"), 1U);
}

}  // namespace
}  // namespace brackenfold::app
