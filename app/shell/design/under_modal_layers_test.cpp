#include "app/shell/design/under_modal_layers.hpp"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>
#include <QtPlugin>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>
#include <ostream>
#include <set>

#include "app/shell/design/shell_style.hpp"

Q_IMPORT_QML_PLUGIN(Brackenfold_DesignPlugin)

namespace brackenfold::app {
namespace {

// A window as the app's is made: its content under the modal layers, a layer
// drawn over it while `covered` (as the tour's card and the consent screen
// are), the design system's notice and confirmation, a bare modal popup (as
// the connection tester's sheet is) and a popup that is not modal (as a
// drop-down list is).
constexpr const char* scene = R"(
import QtQuick
import QtQuick.Controls
import Brackenfold.Design

ApplicationWindow {
    width: 900
    height: 600
    visible: true

    UnderModalLayers {
        id: content
        objectName: "content"
        anchors.fill: parent

        Column {
            SecondaryButton { objectName: "beneathButton"; text: "Enable filter" }
            Item {
                width: 200
                height: 200
                SecondaryButton { objectName: "beneathNestedButton"; text: "Block" }
            }
        }
    }

    Rectangle {
        anchors.centerIn: parent
        width: 300
        height: 200
        visible: content.covered
        PrimaryButton { objectName: "layerButton"; text: "Next" }
    }

    Notice { objectName: "notice"; title: "About"; message: "Version 1" }
    Confirmation { objectName: "confirmation"; title: "Clear history?"; actionText: "Clear" }
    Popup {
        objectName: "sheet"
        parent: Overlay.overlay
        modal: true
        contentItem: SecondaryButton { objectName: "sheetButton"; text: "Done" }
    }
    Popup {
        objectName: "dropDown"
        parent: Overlay.overlay
        contentItem: SecondaryButton { objectName: "dropDownButton"; text: "Errors" }
    }
}
)";

// The object names of everything a screen reader reaches from the window,
// walking down the accessibility tree.
void reach(QAccessibleInterface* node, std::set<QString>& names) {
    if (!node) return;
    if (node->object() && !node->object()->objectName().isEmpty()) names.insert(node->object()->objectName());
    for (int index = 0; index < node->childCount(); ++index) {
        QAccessibleInterface* child = node->child(index);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->parent(), node) << "a child that names another parent";
        reach(child, names);
    }
}

class UnderModalLayersTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Once, before the first engine loads the controls.
        static const bool styled = [] {
            useShellStyle();
            return true;
        }();
        (void)styled;
        engine_.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine_);
        component.setData(scene, QUrl(QStringLiteral("qrc:/under_modal_layers_test.qml")));
        window_.reset(qobject_cast<QQuickWindow*>(component.create()));
        ASSERT_TRUE(window_) << component.errorString().toStdString();
        // What a screen reader's arrival does: the controls take their roles.
        QAccessible::setActive(true);
        content_ = window_->findChild<UnderModalLayers*>(QStringLiteral("content"));
        ASSERT_NE(content_, nullptr);
    }

    void TearDown() override { QAccessible::setActive(false); }

    std::set<QString> reached() const {
        std::set<QString> names;
        reach(QAccessible::queryAccessibleInterface(window_.get()), names);
        return names;
    }

    QObject* popup(const char* name) const { return window_->findChild<QObject*>(QString::fromLatin1(name)); }

    QQmlEngine engine_;
    std::unique_ptr<QQuickWindow> window_;
    UnderModalLayers* content_ = nullptr;
};

TEST_F(UnderModalLayersTest, WithNothingOverItItsControlsAreInTheTree) {
    const std::set<QString> names = reached();
    EXPECT_TRUE(names.contains(QStringLiteral("beneathButton")));
    // Below items that are not themselves accessible.
    EXPECT_TRUE(names.contains(QStringLiteral("beneathNestedButton")));
}

TEST_F(UnderModalLayersTest, UnderTheTourOrTheConsentScreenOnlyTheLayerIsInTheTreeTillItGoes) {
    content_->setCovered(true);
    std::set<QString> names = reached();
    EXPECT_TRUE(names.contains(QStringLiteral("layerButton")));
    EXPECT_FALSE(names.contains(QStringLiteral("beneathButton")));
    EXPECT_FALSE(names.contains(QStringLiteral("beneathNestedButton")));
    EXPECT_TRUE(content_->hiddenFromAssistance());

    content_->setCovered(false);
    names = reached();
    EXPECT_TRUE(names.contains(QStringLiteral("beneathButton")));
    EXPECT_TRUE(names.contains(QStringLiteral("beneathNestedButton")));
}

// Each kind of modal popup the app shows, and one that is not modal: the
// drop-down list leaves the content as it is.
struct PopupCase {
    const char* popup;
    const char* control;
    bool hidesContent;
};

void PrintTo(const PopupCase& shown, std::ostream* out) { *out << shown.popup; }

class UnderModalLayersPopupTest : public UnderModalLayersTest, public ::testing::WithParamInterface<PopupCase> {};

TEST_P(UnderModalLayersPopupTest, WhileAModalPopupIsUpOnlyItIsInTheTreeTillItCloses) {
    const PopupCase& shown = GetParam();
    QMetaObject::invokeMethod(popup(shown.popup), "open");
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup(shown.popup)->property("opened").toBool(); }));
    std::set<QString> names = reached();
    EXPECT_TRUE(names.contains(QString::fromLatin1(shown.control)));
    EXPECT_EQ(names.contains(QStringLiteral("beneathButton")), !shown.hidesContent);
    EXPECT_EQ(names.contains(QStringLiteral("beneathNestedButton")), !shown.hidesContent);

    QMetaObject::invokeMethod(popup(shown.popup), "close");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !popup(shown.popup)->property("visible").toBool(); }));
    names = reached();
    EXPECT_FALSE(names.contains(QString::fromLatin1(shown.control)));
    EXPECT_TRUE(names.contains(QStringLiteral("beneathButton")));
    EXPECT_TRUE(names.contains(QStringLiteral("beneathNestedButton")));
}

INSTANTIATE_TEST_SUITE_P(Popups, UnderModalLayersPopupTest,
                         ::testing::Values(PopupCase{"notice", "noticeOk", true},
                                           PopupCase{"confirmation", "confirmationAction", true},
                                           PopupCase{"sheet", "sheetButton", true},
                                           PopupCase{"dropDown", "dropDownButton", false}),
                         [](const ::testing::TestParamInfo<PopupCase>& shown) { return std::string(shown.param.popup); });

}  // namespace
}  // namespace brackenfold::app
