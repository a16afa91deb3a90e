/*
 * Runs the tester's script on a clock moved by hand and checks the picture, the motions and the
 * moment of the verdict for both outcomes. The observer records every picture shown and notes when
 * the verdict first appears, in milliseconds counted by the fixture. Other tests interrupt a run
 * by a replay, a stop or destruction and check that its queued steps change nothing. The caption
 * functions are tested apart, since they need no run.
 */
#include "app/monitor/inspector/tester_script.hpp"

#include <gtest/gtest.h>

#include "platform/dispatch/manual_dispatcher.hpp"

namespace brackenfold::app {
namespace {

using std::chrono::milliseconds;

// The counter, the recorded pictures and the clock belong to the fixture, not to a run, so a test
// that makes several runs shares them and resets what it compares.
class TesterScript : public ::testing::Test {
protected:
    std::unique_ptr<TesterRun> run(bool blocked) {
        return std::make_unique<TesterRun>(dispatcher->mainQueue(), blocked,
                                           [this](const TesterPicture& picture, const TesterMotions&) {
                                               shown.push_back(picture);
                                               // Only the first sighting counts, since later
                                               // changes could show the verdict again and would
                                               // overwrite its time.
                                               if (picture.showVerdict && !verdictAt) verdictAt = elapsed;
                                           });
    }
    // Moves one millisecond at a time and counts before the dispatcher runs. A step due at 1600
    // therefore sees elapsed at exactly 1600; one large jump would record the end of the jump
    // instead.
    void advance(int ms) {
        for (int i = 0; i < ms; ++i) {
            ++elapsed;
            dispatcher->advance(milliseconds(1));
        }
    }

    // The dispatcher works from this clock, so it must be declared first.
    std::shared_ptr<nerit::flow::ManualClock> clock =
        std::make_shared<nerit::flow::ManualClock>(nerit::flow::Instant(milliseconds(0)));
    std::shared_ptr<platform::dispatch::ManualDispatcher> dispatcher =
        std::make_shared<platform::dispatch::ManualDispatcher>(clock);
    std::vector<TesterPicture> shown;
    int elapsed = 0;
    std::optional<int> verdictAt;
};

TEST_F(TesterScript, BlockedEndsThrownBackAtTheGateWithTheVerdictAt1600) {
    const auto tester = run(true);
    tester->replay();
    EXPECT_EQ(tester->picture(), TesterPicture{});
    advance(250);
    EXPECT_EQ(tester->picture().packetOpacity, 1);
    EXPECT_EQ(tester->picture().progress, 0.5);
    // Goes well past the last step, to 3250, to show that the picture then stays at rest.
    advance(3000);
    EXPECT_EQ(verdictAt, 1600);
    EXPECT_EQ(tester->picture(), (TesterPicture{.progress = 0.44,
                                                .packetOpacity = 0,
                                                .gateHot = true,
                                                .destReached = false,
                                                .showVerdict = true,
                                                .ringPulse = true}));
}

TEST_F(TesterScript, AllowedEndsAtTheDestinationWithTheVerdictAt1950) {
    const auto tester = run(false);
    tester->replay();
    // One millisecond short of the verdict, while the destination has been reached since 1650.
    advance(1949);
    EXPECT_FALSE(tester->picture().showVerdict);
    EXPECT_TRUE(tester->picture().destReached);
    advance(2000);
    EXPECT_EQ(verdictAt, 1950);
    EXPECT_EQ(tester->picture(), (TesterPicture{.progress = 1,
                                                .packetOpacity = 0,
                                                .gateHot = false,
                                                .destReached = true,
                                                .showVerdict = true,
                                                .ringPulse = false}));
}

TEST_F(TesterScript, AReplayMidRunAbandonsTheOldRunCompletely) {
    for (const bool blocked : {true, false}) {
        shown.clear();
        // Without this the first round's time would remain, and the observer would not record the
        // second round's verdict.
        verdictAt.reset();
        elapsed = 0;
        const auto tester = run(blocked);
        tester->replay();
        // Inside the blocked outcome's last pause, and the allowed one's inner pauses.
        const int replayAt = blocked ? 1500 : 1700;
        advance(replayAt);
        ASSERT_FALSE(tester->picture().showVerdict) << blocked;
        tester->replay();
        EXPECT_EQ(tester->picture(), TesterPicture{}) << "the picture starts over at once";
        // Counted after the replay, which itself shows the reset picture once.
        const std::size_t changesBeforeReplay = shown.size();
        // The new run's first step is due at 250, so any change before that could come only from
        // the old run. In the blocked case the old verdict falls due here, 100 ms after the
        // replay.
        advance(249);
        EXPECT_EQ(shown.size(), changesBeforeReplay) << "the old run changes nothing more";
        advance(1);
        EXPECT_EQ(tester->picture().packetOpacity, 1) << blocked;
        advance(3000);
        // The time counts from the first replay: 1500 + 1600 = 3100 when blocked, 1700 + 1950 =
        // 3650 when allowed. In the allowed case the old verdict falls due at 1950, together with
        // the new run's first step, so it is this check that would reveal it.
        EXPECT_EQ(verdictAt, replayAt + (blocked ? TesterRun::verdictBlockedMs : TesterRun::verdictAllowedMs)) << blocked;
    }
}

// Every value moves with the timing of the step that changed it, whatever
// else changed at the same moment; the start is reached without motion.
TEST_F(TesterScript, EachValueMovesWithItsOwnStepsTiming) {
    const TesterAnimation still{};
    for (const bool blocked : {true, false}) {
        const auto tester = run(blocked);
        tester->replay();
        EXPECT_EQ(tester->motions(), TesterMotions{}) << blocked;
        advance(250);
        EXPECT_EQ(tester->motions().packetOpacity, still) << blocked;
        EXPECT_EQ(tester->motions().progress, (TesterAnimation{TesterCurve::easeIn, 850})) << blocked;
        // Reaches 250 + 850 = 1100, the step at the gate.
        advance(850);
        if (blocked) {
            // Motions not named here must still be immediate, as the comparison covers all six.
            EXPECT_EQ(tester->motions(), (TesterMotions{.progress = {TesterCurve::easeOut, 450},
                                                        .packetOpacity = {TesterCurve::easeOut, 450},
                                                        .gateHot = {TesterCurve::spring, 250},
                                                        .ringPulse = {TesterCurve::easeOut, 700}}));
        } else {
            EXPECT_EQ(tester->motions().progress, (TesterAnimation{TesterCurve::easeOut, 800}));
            // The allowed step at the gate moves only the dot's position, so the opacity keeps the
            // timing it got at 250.
            EXPECT_EQ(tester->motions().packetOpacity, still);
            // Reaches 1950, where the verdict step fades the dot but leaves the earlier timings of
            // progress and destination in place.
            advance(850);
            EXPECT_EQ(tester->motions(), (TesterMotions{.progress = {TesterCurve::easeOut, 800},
                                                        .packetOpacity = {TesterCurve::easeOut, 200},
                                                        .destReached = {TesterCurve::easeOut, 300},
                                                        .showVerdict = {TesterCurve::easeOut, 300}}));
        }
        tester->replay();
        EXPECT_EQ(tester->motions(), TesterMotions{}) << "the start is reached at once";
    }
}

TEST_F(TesterScript, AStoppedOrDestroyedRunChangesNothing) {
    auto tester = run(true);
    tester->replay();
    advance(300);
    tester->stop();
    const TesterPicture stopped = tester->picture();
    advance(3000);
    EXPECT_EQ(tester->picture(), stopped);
    tester->replay();
    // Destroys the run with all its steps still queued; advancing afterwards must pass over them
    // without reaching the freed object.
    tester.reset();
    advance(3000);
}

TEST(TesterCaption, TellsTheAttemptThenTheVerdict) {
    EXPECT_EQ(testerHeadline("Mail", "mail.example.com", true, false), "Mail tries to reach mail.example.com\xE2\x80\xA6");
    EXPECT_EQ(testerHeadline("Mail", "mail.example.com", true, true),
              "Blocked \xE2\x80\x94 Mail never reaches mail.example.com.");
    EXPECT_EQ(testerHeadline("Mail", "mail.example.com", false, true), "Allowed \xE2\x80\x94 Mail reaches mail.example.com.");
    EXPECT_EQ(testerDetail("Mail", "mail.example.com", true, false), "");
    // Empty names are put in as they are, which leaves a double space and a space before the
    // comma.
    EXPECT_EQ(testerDetail("", "", true, true),
              "This shows what your rule does. Whenever  tries to reach , Brackenfold blocks it before it leaves your "
              "computer.");
    EXPECT_EQ(testerDetail("Mail", "x", false, true), "This shows what your rule does. Mail is allowed to reach x.");
}

}  // namespace
}  // namespace brackenfold::app
