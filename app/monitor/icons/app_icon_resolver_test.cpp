/*
 * Checks the resolver's answers, memory and ordering one step at a time, on a queue that runs only
 * when the test says so. A request for an identity not yet remembered stays in line until the
 * dispatcher is run, while a remembered one is answered inside the call itself, and several tests
 * tell the two apart by looking at the answers before running anything. The last tests cover the
 * static helpers, which need no workspace.
 */
#include "app/monitor/icons/app_icon_resolver.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "app/monitor/icons/icon_test_support.hpp"
#include "platform/dispatch/manual_dispatcher.hpp"
#include "platform/workspace/simulated_workspace.hpp"

namespace brackenfold::app {
namespace {

using platform::workspace::genericExecutableIconName;
using platform::workspace::InstalledApplication;
using platform::workspace::SimulatedWorkspace;

// The resolver on a workspace of the test's making and a queue the test
// runs by hand, so each request's place in line is seen.
class AppIconResolverTest : public ::testing::Test {
protected:
    void SetUp() override {
        workspace_->addIcon(std::string(genericExecutableIconName), files_.square("generic", Qt::gray));
        workspace_->install("org.example.Paint", {.entryFile = "paint.desktop", .icon = "paint"});
        workspace_->addIcon("paint", files_.square("paint", Qt::red));
    }

    // Every answer given, in the order given.
    std::vector<std::pair<std::string, AppIconAnswer>> answers_;
    void ask(const std::string& identity) {
        // The identity is captured by copy because the callback may run from the queue, after this
        // call has returned.
        resolver_.icon(identity, [this, identity](const AppIconAnswer& answer) { answers_.emplace_back(identity, answer); });
    }
    // The last answer is the one just asked for: it is added either inside `ask`, when remembered,
    // or by the run that empties the queue. A test that must see a request still waiting uses
    // `ask` alone.
    AppIconAnswer resolved(const std::string& identity) {
        ask(identity);
        dispatcher_.runUntilIdle();
        return answers_.back().second;
    }

    testing::IconFiles files_;
    std::shared_ptr<SimulatedWorkspace> workspace_ = std::make_shared<SimulatedWorkspace>();
    platform::dispatch::ManualDispatcher dispatcher_{
        std::make_shared<nerit::flow::ManualClock>(nerit::flow::Instant(std::chrono::seconds(1'700'000'000)))};
    // Declared after the workspace and the dispatcher because its initializer uses both, and
    // members are built in order of declaration.
    AppIconResolver resolver_{workspace_, dispatcher_.makeSerialQueue("org.example.appicon")};
};

TEST_F(AppIconResolverTest, GivesTheIconOfTheInstalledApplication) {
    const auto icon = resolved("org.example.Paint");
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->pixelColor(10, 10), QColor(Qt::red));
}

// A raster above 128 pixels is scaled down to fit, 1024 to 128 here, while a smaller one keeps its
// own size, as the 48 pixel Paint icon does.
TEST_F(AppIconResolverTest, KeepsLargeIconsAtTheLargestSizeAMarkIsShown) {
    workspace_->install("org.example.Huge", {.entryFile = "huge.desktop", .icon = "huge"});
    workspace_->addIcon("huge", files_.square("huge", Qt::red, 1024));
    const auto icon = resolved("org.example.Huge");
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->size(), QSize(128, 128));
    EXPECT_EQ(resolved("org.example.Paint")->size(), QSize(48, 48));
}

// A vector icon is scaled up as well as down: this one declares 16 by 16 and is drawn at 128 by
// 128, so the pixel at 64, 64 lies in the middle of the red square.
TEST_F(AppIconResolverTest, DrawsVectorIconsAtTheLargestSizeAMarkIsShown) {
    workspace_->install("org.example.Vector", {.entryFile = "vector.desktop", .icon = "vector"});
    workspace_->addIcon("vector", files_.bytes("vector.svg",
                                               "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'>"
                                               "<rect width='16' height='16' fill='#ff0000'/></svg>"));
    const auto icon = resolved("org.example.Vector");
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->size(), QSize(128, 128));
    EXPECT_EQ(icon->pixelColor(64, 64), QColor(Qt::red));
}

TEST_F(AppIconResolverTest, RemembersThatThereIsNoIcon) {
    EXPECT_EQ(resolved("org.example.Absent"), std::nullopt);
    // Two optionals are nested here. The outer one says that the identity was resolved, the inner
    // one that the answer was no icon.
    ASSERT_TRUE(resolver_.cached("org.example.Absent"));
    EXPECT_EQ(*resolver_.cached("org.example.Absent"), std::nullopt);

    // Answered at once, from memory, without the queue or the workspace.
    ask("org.example.Absent");
    // The dispatcher was not run after the second request, so a second answer at this point can
    // only have come from memory.
    ASSERT_EQ(answers_.size(), 2u);
    EXPECT_EQ(answers_.back().second, std::nullopt);
    EXPECT_EQ(workspace_->lookups("org.example.Absent"), 1u);
}

TEST_F(AppIconResolverTest, TheEmptyIdentityHasNoIconAndAsksNoWorkspace) {
    EXPECT_EQ(resolved(""), std::nullopt);
    EXPECT_EQ(workspace_->lookups(), 0u);
}

// Both pictures are drawn to 32 by 32 before their PNG bytes are compared, so a 128 pixel grey
// square matches the 48 pixel generic one. Paint differs in colour and is kept.
TEST_F(AppIconResolverTest, TheGenericExecutableIconCountsAsNone) {
    // Its own file, at another size, but the same picture.
    workspace_->install("org.example.Daemon", {.entryFile = "daemon.desktop", .icon = "daemon"});
    workspace_->addIcon("daemon", files_.square("daemon", Qt::gray, 128));
    EXPECT_EQ(resolved("org.example.Daemon"), std::nullopt);
    EXPECT_TRUE(resolved("org.example.Paint"));
}

TEST_F(AppIconResolverTest, WithoutAGenericIconEveryIconIsKept) {
    // A workspace of its own, since the fixture's already has a generic icon. The icon is the same
    // grey square that is rejected there, so only the missing generic icon can explain its being
    // kept.
    auto workspace = std::make_shared<SimulatedWorkspace>();
    workspace->install("org.example.Daemon", {.entryFile = "daemon.desktop", .icon = "daemon"});
    workspace->addIcon("daemon", files_.square("daemon", Qt::gray));
    AppIconResolver resolver(workspace, dispatcher_.makeSerialQueue("org.example.other"));
    AppIconAnswer answer;
    resolver.icon("org.example.Daemon", [&](const AppIconAnswer& given) { answer = given; });
    dispatcher_.runUntilIdle();
    EXPECT_TRUE(answer);
}

// Each identity leaves the lookup at a different step: Plain has no icon name, Lost names an icon
// with no file, and Garbled has a file that decodes to a null image.
TEST_F(AppIconResolverTest, AnEntryWithoutAnIconOrAnUnreadableOneHasNone) {
    workspace_->install("org.example.Plain", {.entryFile = "plain.desktop", .icon = ""});
    workspace_->install("org.example.Lost", {.entryFile = "lost.desktop", .icon = "lost"});
    workspace_->install("org.example.Garbled", {.entryFile = "garbled.desktop", .icon = "garbled"});
    workspace_->addIcon("garbled", files_.bytes("garbled.png", "not a picture"));
    EXPECT_EQ(resolved("org.example.Plain"), std::nullopt);
    EXPECT_EQ(resolved("org.example.Lost"), std::nullopt);
    EXPECT_EQ(resolved("org.example.Garbled"), std::nullopt);
}

TEST_F(AppIconResolverTest, TwoRequestsForOneIdentityCauseOneLookup) {
    ask("org.example.Paint");
    ask("org.example.Paint");
    // Neither request was answered at once, so both are in the queue; the second finds the first
    // one's answer when its task runs.
    EXPECT_TRUE(answers_.empty());
    dispatcher_.runUntilIdle();
    ASSERT_EQ(answers_.size(), 2u);
    EXPECT_EQ(workspace_->lookups("org.example.Paint"), 1u);
    // Both answers must hold an image before they are dereferenced below.
    ASSERT_TRUE(answers_[0].second && answers_[1].second);
    EXPECT_EQ(*answers_[0].second, *answers_[1].second);
}

TEST_F(AppIconResolverTest, RequestsAreAnsweredInTheOrderMade) {
    ask("org.example.Paint");
    ask("org.example.Absent");
    // Nothing is remembered yet when this is asked, so it takes its place behind Absent. Had Paint
    // been resolved before, it would be answered at once, ahead of the queue.
    ask("org.example.Paint");
    dispatcher_.runUntilIdle();
    ASSERT_EQ(answers_.size(), 3u);
    EXPECT_EQ(answers_[0].first, "org.example.Paint");
    EXPECT_EQ(answers_[1].first, "org.example.Absent");
    EXPECT_EQ(answers_[2].first, "org.example.Paint");
}

// The identity is the key exactly as given: a different case or a leading space makes another key,
// which has not been resolved.
TEST_F(AppIconResolverTest, AnswersAreKeptUnderTheIdentityAsAsked) {
    EXPECT_TRUE(resolved("org.example.Paint"));
    EXPECT_FALSE(resolver_.cached("org.example.paint"));
    EXPECT_FALSE(resolver_.cached(" org.example.Paint"));
}

TEST(AppIconFingerprint, IsTheSameForOnePictureAtAnySize) {
    QImage small(16, 16, QImage::Format_ARGB32);
    small.fill(Qt::blue);
    // Differs from the small picture in pixel format as well as size; drawing both into the same
    // kind of bitmap removes both differences.
    QImage large(256, 256, QImage::Format_RGB32);
    large.fill(Qt::blue);
    QImage other(16, 16, QImage::Format_ARGB32);
    other.fill(Qt::green);
    const auto fingerprint = AppIconResolver::iconFingerprint(small, 32);
    ASSERT_TRUE(fingerprint);
    EXPECT_EQ(fingerprint, AppIconResolver::iconFingerprint(large, 32));
    EXPECT_NE(fingerprint, AppIconResolver::iconFingerprint(other, 32));
    EXPECT_EQ(AppIconResolver::iconFingerprint(QImage(), 32), std::nullopt);
    // It is a PNG of the side asked for.
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(*fingerprint, "PNG"));
    EXPECT_EQ(decoded.size(), QSize(32, 32));
}

TEST(AppIconQueueLabel, IsTheAppIdentifierWithoutItsLastComponent) {
    EXPECT_EQ(AppIconResolver::queueLabel("org.brackenfold.Brackenfold"), "org.brackenfold.appicon");
    // With no dot to cut at, the whole identifier is kept.
    EXPECT_EQ(AppIconResolver::queueLabel("single"), "single.appicon");
}

}  // namespace
}  // namespace brackenfold::app
