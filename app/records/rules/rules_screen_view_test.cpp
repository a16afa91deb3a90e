// The rules screen as the window shows it: made anew each time the Rules
// section is opened, over the one rule store that outlives it.

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

#include "app/records/rules/rules_screen_model.hpp"
#include "app/services/rules/rules_test_support.hpp"

Q_IMPORT_QML_PLUGIN(Brackenfold_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Brackenfold_IconsPlugin)
Q_IMPORT_QML_PLUGIN(Brackenfold_RulesPlugin)

namespace brackenfold::app {
namespace {

using namespace app::testing;

class RulesScreenView : public ::testing::Test {
protected:
    void SetUp() override { engine_.addImportPath(QStringLiteral("qrc:/qt/qml")); }

    // A screen as the window's Rules section makes it.
    std::unique_ptr<QQuickItem> showScreen() {
        QQmlComponent component(&engine_);
        component.setData("import QtQuick\nimport Brackenfold.Rules\nRulesScreen { width: 900; height: 700 }", QUrl());
        // Qt 6.4 reads the required properties of a component that failed.
        EXPECT_TRUE(component.isReady()) << component.errorString().toStdString();
        if (!component.isReady()) return nullptr;
        std::unique_ptr<QQuickItem> screen(qobject_cast<QQuickItem*>(
            component.createWithInitialProperties({{QStringLiteral("store"), QVariant::fromValue(store_.get())}})));
        EXPECT_TRUE(screen) << component.errorString().toStdString();
        return screen;
    }

    static RulesScreenModel* modelOf(const QQuickItem& screen) {
        return qobject_cast<RulesScreenModel*>(screen.property("screen").value<QObject*>());
    }

    RulesWorld world_;
    std::unique_ptr<RuleStore> store_ = world_.makeStore();
    QQmlEngine engine_;
};

// Left open, one click from denying every app without an allow rule, the
// confirmation must not greet the user who comes back to Rules.
TEST_F(RulesScreenView, AScreenShownAnewStartsWithTheLockdownConfirmationClosed) {
    auto first = showScreen();
    ASSERT_TRUE(first);
    RulesScreenModel* model = modelOf(*first);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->store(), store_.get());
    model->requestLockdown();
    ASSERT_TRUE(model->confirmationShown());
    first.reset();

    const auto second = showScreen();
    ASSERT_TRUE(second);
    ASSERT_NE(modelOf(*second), nullptr);
    EXPECT_FALSE(modelOf(*second)->confirmationShown());
    EXPECT_EQ(store_->defaultPolicy(), nerit::DefaultPolicyKind::SilentAllow);
}

}  // namespace
}  // namespace brackenfold::app
