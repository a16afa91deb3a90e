// The mark drawn offscreen: the monogram tile while there is no icon, the
// fixture icon once it is found, and never an earlier identity's icon.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include "app/monitor/icons/app_icon_provider.hpp"
#include "app/monitor/icons/icon_test_support.hpp"
#include "platform/dispatch/asio_dispatcher.hpp"
#include "platform/workspace/simulated_workspace.hpp"

Q_IMPORT_QML_PLUGIN(Brackenfold_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Brackenfold_IconsPlugin)

namespace brackenfold::app {
namespace {

constexpr int side = 48;
const QColor tint(0x33, 0x66, 0xcc);

class AppIdentityIconTest : public ::testing::Test {
protected:
    void SetUp() override {
        workspace_->install("org.example.Paint", {.entryFile = "paint.desktop", .icon = "paint"});
        workspace_->addIcon("paint", files_.square("paint", Qt::red));
        workspace_->install("org.example.Sea", {.entryFile = "sea.desktop", .icon = "sea"});
        workspace_->addIcon("sea", files_.square("sea", Qt::green));

        view_.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        installAppIconProvider(*view_.engine(), resolver_);
        QQmlComponent component(view_.engine());
        component.setData(
            "import QtQuick\nimport Brackenfold.Icons\n"
            "AppIdentityIcon { size: 48; monogram: \"P\"; tint: \"#3366cc\" }",
            QUrl());
        mark_ = qobject_cast<QQuickItem*>(component.create());
        ASSERT_TRUE(mark_) << component.errorString().toStdString();
        // Owned by the scene, so it goes with the window and its textures.
        mark_->setParent(view_.contentItem());
        mark_->setParentItem(view_.contentItem());
        view_.resize(side, side);
        view_.show();
    }

    void TearDown() override {
        // The scene graph frees a texture at the first frame drawn without
        // it; a window closed with the icon on it would keep it to the end.
        if (mark_ != nullptr) setIdentity("");
        view_.grabWindow();
    }

    void setIdentity(const char* identity) { mark_->setProperty("identity", QString::fromUtf8(identity)); }
    bool showsIcon() const { return mark_->property("showsIcon").toBool(); }
    int iconStatus() const { return mark_->findChild<QObject*>(QStringLiteral("icon"))->property("status").toInt(); }
    QColor centre() { return view_.grabWindow().pixelColor(side / 2 - 8, side / 2 + 14); }
    void waitForAnswer() {
        // Loading (2) ends in Ready (1) or Error (3).
        ASSERT_TRUE(QTest::qWaitFor([this] { return iconStatus() != 2; }));
    }
    void saveShot(const char* name) {
        view_.grabWindow().save(QStringLiteral("%1/app_identity_icon_%2.png").arg(QCoreApplication::applicationDirPath(), name));
    }

    testing::IconFiles files_;
    std::shared_ptr<platform::workspace::SimulatedWorkspace> workspace_ =
        std::make_shared<platform::workspace::SimulatedWorkspace>();
    platform::dispatch::AsioDispatcher dispatcher_{1};
    AppIconResolver resolver_{workspace_, dispatcher_.makeSerialQueue("org.example.appicon")};
    QQuickView view_;
    QQuickItem* mark_ = nullptr;
};

TEST_F(AppIdentityIconTest, WithoutAnIdentityShowsTheTileAndAsksNothing) {
    setIdentity("");
    QTest::qWait(0);
    EXPECT_FALSE(showsIcon());
    EXPECT_EQ(centre(), tint);
    EXPECT_EQ(workspace_->lookups(), 0u);
    saveShot("monogram");
}

TEST_F(AppIdentityIconTest, ShowsTheTileUntilTheIconIsFound) {
    workspace_->closeGate();
    setIdentity("org.example.Paint");
    workspace_->waitForLookups(1);
    EXPECT_FALSE(showsIcon());
    EXPECT_EQ(centre(), tint);
    workspace_->openGate();
    ASSERT_TRUE(QTest::qWaitFor([this] { return showsIcon(); }));
    EXPECT_EQ(centre(), QColor(Qt::red));
    saveShot("icon");
}

QStringList warningsSeen;

TEST_F(AppIdentityIconTest, AnIdentityWithoutAnIconKeepsTheTileQuietly) {
    warningsSeen.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext&, const QString& message) {
            if (type != QtDebugMsg && type != QtInfoMsg) warningsSeen << message;
        });
    setIdentity("org.example.Absent");
    waitForAnswer();
    // What the engine would print comes on the next turns of the loop.
    QTest::qWait(50);
    qInstallMessageHandler(previous);
    EXPECT_FALSE(showsIcon());
    EXPECT_EQ(centre(), tint);
    EXPECT_TRUE(warningsSeen.isEmpty()) << warningsSeen.join(QLatin1Char('\n')).toStdString();
}

TEST_F(AppIdentityIconTest, TheLateAnswerForAnEarlierIdentityIsDropped) {
    // The sea's icon is remembered, so it comes back at once.
    resolver_.icon("org.example.Sea", [](const AppIconAnswer&) {});
    ASSERT_TRUE(QTest::qWaitFor([this] { return resolver_.cached("org.example.Sea").has_value(); }));

    workspace_->closeGate();
    setIdentity("org.example.Paint");
    workspace_->waitForLookups(2);
    setIdentity("org.example.Sea");
    ASSERT_TRUE(QTest::qWaitFor([this] { return showsIcon(); }));
    EXPECT_EQ(centre(), QColor(Qt::green));

    // The paint lookup ends after the view moved on; its answer must not
    // replace the sea's icon. Waiting a little lets a wrong delivery land.
    workspace_->openGate();
    ASSERT_TRUE(QTest::qWaitFor([this] { return resolver_.cached("org.example.Paint").has_value(); }));
    QTest::qWait(100);
    EXPECT_TRUE(showsIcon());
    EXPECT_EQ(centre(), QColor(Qt::green));
}

TEST(AppIconTile, ScalesItsCornersAndMonogramWithItsSize) {
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    const auto tile = [&engine](int size) {
        QQmlComponent component(&engine);
        component.setData(QStringLiteral("import QtQuick\nimport Brackenfold.Icons\n"
                                         "AppIcon { size: %1; monogram: \"A\"; tint: \"#3366cc\" }")
                              .arg(size)
                              .toUtf8(),
                          QUrl());
        return std::unique_ptr<QQuickItem>(qobject_cast<QQuickItem*>(component.create()));
    };
    const auto small = tile(28);
    const auto large = tile(56);
    ASSERT_TRUE(small && large);
    const auto* rectangle = small->findChild<QQuickItem*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_TRUE(rectangle);
    EXPECT_DOUBLE_EQ(rectangle->property("radius").toDouble(), 28 * 0.27);
    const auto fontOf = [](const QQuickItem& item) {
        for (const auto* child : item.childItems())
            if (child->property("text").isValid()) return child->property("font").value<QFont>();
        return QFont();
    };
    EXPECT_EQ(fontOf(*small).weight(), QFont::Bold);
    EXPECT_DOUBLE_EQ(fontOf(*large).pointSizeF(), 2 * fontOf(*small).pointSizeF());
    EXPECT_EQ(small->implicitWidth(), 28);
}

}  // namespace
}  // namespace brackenfold::app
