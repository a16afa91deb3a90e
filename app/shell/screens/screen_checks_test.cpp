#include "app/shell/screens/screen_checks.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

namespace brackenfold::app::screens {
namespace {

// Lays the QML out in a 300 by 200 window and runs `check` on its root.
template <typename Check>
QStringList inWindow(const char* qml, Check check) {
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(QByteArray("import QtQuick\nimport QtQuick.Layouts\n") + qml, QUrl());
    std::unique_ptr<QObject> created(component.create());
    auto* item = qobject_cast<QQuickItem*>(created.get());
    if (!item) return {component.errorString()};
    QQuickWindow window;
    window.resize(300, 200);
    item->setParentItem(window.contentItem());
    window.show();
    QCoreApplication::processEvents();
    return check(item);
}

TEST(ScreenChecksTest, EachCheckCatchesItsFault) {
    struct Case {
        const char* why;
        const char* qml;
        QStringList (*check)(QQuickItem*);
        int expectedFindings;
    };
    const Case cases[] = {
        {"an elided text is cut",
         "Item { width: 300; height: 200; Text { width: 30; text: 'a long sentence'; elide: Text.ElideRight } }",
         [](QQuickItem* root) { return cutTexts(root, {}); }, 1},
        {"a cut text inside an item allowed to cut it passes",
         "Item { width: 300; height: 200; Item { objectName: 'ok'; width: 30; height: 20;"
         " Text { width: 30; text: 'a long sentence'; elide: Text.ElideRight } } }",
         [](QQuickItem* root) { return cutTexts(root, {QStringLiteral("ok")}); }, 0},
        {"a whole text passes",
         "Item { width: 300; height: 200; Text { text: 'short' } }",
         [](QQuickItem* root) { return cutTexts(root, {}); }, 0},
        {"an item past the window's side",
         "Item { width: 300; height: 200; Rectangle { x: 280; width: 40; height: 10 } }",
         [](QQuickItem* root) { return overflowingItems(root); }, 1},
        {"content past a scroll area's side overflows, past its bottom it scrolls",
         "Item { width: 300; height: 200; Item { width: 100; height: 100; clip: true;"
         " Rectangle { x: -20; width: 40; height: 10 } Rectangle { y: 90; width: 40; height: 400 } } }",
         [](QQuickItem* root) { return overflowingItems(root); }, 1},
        {"content of a sideways scroll area runs past its sides",
         "Item { width: 300; height: 200; Flickable { width: 100; height: 100; clip: true; contentWidth: 400;"
         " Rectangle { x: 0; width: 400; height: 10 } } }",
         [](QQuickItem* root) { return overflowingItems(root); }, 0},
        {"a sideways scroll area's content still may not run past its bottom",
         "Item { width: 300; height: 200; Flickable { width: 100; height: 100; clip: true; contentWidth: 400;"
         " contentHeight: 100; Rectangle { y: 90; width: 40; height: 40 } } }",
         [](QQuickItem* root) { return overflowingItems(root); }, 1},
        {"neighbours in a row that overlap",
         "Item { width: 300; height: 200; RowLayout { spacing: -20;"
         " Rectangle { implicitWidth: 50; implicitHeight: 10 } Rectangle { implicitWidth: 50; implicitHeight: 10 } } }",
         [](QQuickItem* root) { return overlappingSiblings(root); }, 1},
        {"neighbours in a row that touch",
         "Item { width: 300; height: 200; RowLayout { spacing: 0;"
         " Rectangle { implicitWidth: 50; implicitHeight: 10 } Rectangle { implicitWidth: 50; implicitHeight: 10 } } }",
         [](QQuickItem* root) { return overlappingSiblings(root); }, 0},
    };
    for (const Case& c : cases) {
        const QStringList findings = inWindow(c.qml, c.check);
        EXPECT_EQ(findings.size(), c.expectedFindings) << c.why << ": " << qPrintable(findings.join("; "));
    }
}

}  // namespace
}  // namespace brackenfold::app::screens
