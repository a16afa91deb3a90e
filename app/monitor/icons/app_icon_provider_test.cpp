/*
 * Checks that an identity survives the trip through an image URL, and that an icon response
 * finishes properly whether the icon is found, absent, already cached, cancelled or no longer
 * wanted. Two steps lie between a request and its result: the resolver's work runs when the test
 * calls runUntilIdle, and the response then finishes through a queued Qt event, which needs the
 * event loop that finished.wait() runs. Tests place a cancel or a deletion before the first step
 * to fix the order of events.
 */
#include "app/monitor/icons/app_icon_provider.hpp"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QUrl>

#include "app/monitor/icons/icon_test_support.hpp"
#include "platform/dispatch/manual_dispatcher.hpp"
#include "platform/workspace/simulated_workspace.hpp"

namespace brackenfold::app {
namespace {

// What the image engine hands the provider: the path of the source URL
// after the provider's name, as QUrl prints it.
QString imageIdOf(const QString& source) {
    // Without scheme and authority "/org.example.App" is left, and mid(1) drops the slash.
    return QUrl(source).toString(QUrl::RemoveScheme | QUrl::RemoveAuthority).mid(1);
}

TEST(AppIconSource, EncodesAnyIdentityAsOneSegmentAndBack) {
    // Identities holding percent signs show whether decoding happens exactly once: "a%2Fb" is
    // encoded as "a%252Fb" and must come back as "a%2Fb", not "a/b". The last one passes its
    // length of 8, since the text would otherwise end at the embedded null.
    const QString identities[] = {
        QStringLiteral("org.example.App"),
        QStringLiteral("org.debian.g++.g++"),
        // Refused later, but carried faithfully: a path, a dot-dot, escapes.
        QStringLiteral("local./usr/bin.tool"),
        QStringLiteral("../../etc/passwd"),
        QStringLiteral("a%2Fb"),
        QStringLiteral("100%"),
        QStringLiteral("%41"),
        QStringLiteral("a b#c?d&e=f"),
        QStringLiteral("ünïcödé.app"),
        QStringLiteral("line\nbreak"),
        QString::fromUtf8("nul\0byte", 8),
    };
    for (const auto& identity : identities) {
        const QString source = appIconSource(identity);
        // This prefix is 16 characters long, which is the offset the slash check below starts
        // from.
        EXPECT_TRUE(source.startsWith(QStringLiteral("image://appicon/"))) << source.toStdString();
        // One path segment: nothing in it can climb or split the URL.
        EXPECT_FALSE(source.mid(16).contains(QLatin1Char('/'))) << source.toStdString();
        EXPECT_EQ(identityOfImageId(imageIdOf(source)), identity) << source.toStdString();
    }
    // An empty source makes a QML image load nothing, so the provider is not asked about an empty
    // identity.
    EXPECT_TRUE(appIconSource(QString()).isEmpty());
}

class AppIconResponseTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The application leads to the icon name "paint", and the name to a 96-pixel square. That
        // size differs from the 32 pixels some tests ask for, so scaling shows in the result.
        workspace_->install("org.example.Paint", {.entryFile = "paint.desktop", .icon = "paint"});
        workspace_->addIcon("paint", files_.square("paint", Qt::red, 96));
    }

    // Declaration order counts: the resolver is built from the workspace and the dispatcher, so it
    // comes last and is destroyed first.
    testing::IconFiles files_;
    std::shared_ptr<platform::workspace::SimulatedWorkspace> workspace_ =
        std::make_shared<platform::workspace::SimulatedWorkspace>();
    platform::dispatch::ManualDispatcher dispatcher_{
        std::make_shared<nerit::flow::ManualClock>(nerit::flow::Instant(std::chrono::seconds(1'700'000'000)))};
    AppIconResolver resolver_{workspace_, dispatcher_.makeSerialQueue("org.example.appicon")};
};

TEST_F(AppIconResponseTest, FinishesWithTheIconAtTheSizeAsked) {
    AppIconResponse response(resolver_, QStringLiteral("org.example.Paint"), QSize(32, 32));
    QSignalSpy finished(&response, &QQuickImageResponse::finished);
    dispatcher_.runUntilIdle();
    // wait() succeeds only on a signal emitted while it waits. That holds here because the
    // dispatcher's run merely queues the delivery, and the event loop inside wait() carries it
    // out.
    ASSERT_TRUE(finished.wait());
    EXPECT_TRUE(response.errorString().isEmpty());
    // The caller owns the factory it gets, so the test has to delete it.
    std::unique_ptr<QQuickTextureFactory> texture(response.textureFactory());
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->image().size(), QSize(32, 32));
}

TEST_F(AppIconResponseTest, AnAnswerAtHandStillFinishesAfterConstruction) {
    // Fills the resolver's cache. The dispatcher is not run again after the response is made, so
    // the answer must come from the cache, possibly while the constructor is still running.
    resolver_.icon("org.example.Paint", [](const AppIconAnswer&) {});
    dispatcher_.runUntilIdle();
    // A default QSize is invalid, which means no size was asked for, and the icon keeps its 96
    // pixels.
    AppIconResponse response(resolver_, QStringLiteral("org.example.Paint"), QSize());
    QSignalSpy finished(&response, &QQuickImageResponse::finished);
    ASSERT_TRUE(finished.wait());
    std::unique_ptr<QQuickTextureFactory> texture(response.textureFactory());
    EXPECT_EQ(texture->image().size(), QSize(96, 96));
}

TEST_F(AppIconResponseTest, NoIconIsAnEmptyImageNotAnError) {
    AppIconResponse response(resolver_, QStringLiteral("org.example.Absent"), QSize(32, 32));
    QSignalSpy finished(&response, &QQuickImageResponse::finished);
    dispatcher_.runUntilIdle();
    ASSERT_TRUE(finished.wait());
    // The engine prints every error it is given, once per row without an icon.
    EXPECT_TRUE(response.errorString().isEmpty());
    std::unique_ptr<QQuickTextureFactory> texture(response.textureFactory());
    // Either form of "nothing to draw" passes: no factory at all, or one with a null image.
    EXPECT_TRUE(!texture || texture->image().isNull());
}

TEST_F(AppIconResponseTest, ALateAnswerToACancelledRequestIsDropped) {
    AppIconResponse response(resolver_, QStringLiteral("org.example.Paint"), QSize(32, 32));
    QSignalSpy finished(&response, &QQuickImageResponse::finished);
    // Cancelling before the dispatcher runs means the flag is set by the time the icon arrives.
    // The response must still emit finished, as the engine waits for that signal even from a
    // cancelled request.
    response.cancel();
    dispatcher_.runUntilIdle();
    ASSERT_TRUE(finished.wait());
    EXPECT_FALSE(response.errorString().isEmpty());
    std::unique_ptr<QQuickTextureFactory> texture(response.textureFactory());
    EXPECT_TRUE(!texture || texture->image().isNull());
}

TEST_F(AppIconResponseTest, AnAnswerForAResponseAlreadyGoneReachesNothing) {
    auto response = std::make_unique<AppIconResponse>(resolver_, QStringLiteral("org.example.Paint"), QSize(32, 32));
    // The destructor clears the pointer in the link shared with the resolver's callback. When the
    // callback runs later, it finds null and returns without touching the deleted response.
    response.reset();
    dispatcher_.runUntilIdle();
    // Shows that the lookup did run to its end after the response was gone, so the test has not
    // passed merely because no answer was ever produced.
    EXPECT_TRUE(resolver_.cached("org.example.Paint"));
}

}  // namespace
}  // namespace brackenfold::app
