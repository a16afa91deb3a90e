/*
 * Builds small QML layouts in a real window, runs one layout check on each and compares the number
 * of findings with the number expected. A table holds the layouts, and a loop sends its rows one
 * by one through a helper that creates, shows and measures them. Each check in the table has at
 * least one layout it must report and one it must pass over, so a check that finds nothing and one
 * that complains about everything both fail. Rows share no state: engine, window and items are
 * built anew for each and are gone before the next.
 */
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
    // The order of these locals matters, since they are destroyed in reverse: the window goes
    // first, then the created object, then the component, and the engine that the QML objects
    // depend on goes last.
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(QByteArray("import QtQuick\nimport QtQuick.Layouts\nimport QtQuick.Templates as T\n") + qml, QUrl());
    // The caller owns what create() returns. It is null when creation fails, and qobject_cast
    // passes null on, so the one test below covers both a failed creation and a root that is not
    // an Item.
    std::unique_ptr<QObject> created(component.create());
    auto* item = qobject_cast<QQuickItem*>(created.get());
    if (!item) return {component.errorString()};
    QQuickWindow window;
    // The snippets all give their root this same size, so the root fills the window exactly and an
    // edge of the root is also an edge of the window.
    window.resize(300, 200);
    // This sets the visual parent only; `created` still owns the item. The window is destroyed
    // before the item, and its content item then lets go of the child without deleting it.
    item->setParentItem(window.contentItem());
    window.show();
    // Showing the window only starts the work: exposing it and polishing the layouts happen as
    // events are handled. The check reads positions and sizes, so it must run after this, when
    // rows and columns have placed their children.
    QCoreApplication::processEvents();
    return check(item);
}

// One test walks the whole table. To cover a new rule, add a layout that breaks it and a near miss
// that keeps it, since the two together pin down where the check draws its line.
TEST(ScreenChecksTest, EachCheckCatchesItsFault) {
    // `check` is a plain function pointer, so the lambdas in the table cannot capture anything.
    // That is why the names allowed to be cut are written inside the lambda rather than kept as a
    // field of the case.
    struct Case {
        const char* why;
        // Layouts that depend on the height of a text bind to its contentHeight, so they hold
        // whatever font is in use. With three lines of 16 pixels the text is 48 high: a panel of
        // half that, 24, ends inside the second line, which runs from 16 to 32, while a panel of a
        // third, 16, ends exactly between the first and the second.
        const char* qml;
        QStringList (*check)(QQuickItem*);
        // The exact number, not just some or none. The scroll area with one child at x -20 and
        // another running past its bottom expects 1, because only the first is a fault; the layout
        // with a too wide text and a text of width 0 expects 2.
        int expectedFindings;
    };
    // Many rows come in pairs that differ by little. With a spacing of -20, two boxes 50 wide
    // stand at 0 and 30 and share 20 pixels; with a spacing of 0 the second starts at 50, and
    // touching is no overlap. A child that needs 80 spills out of a row of 50 but not out of one
    // of 100. In the sideways scroll area, content 400 wide may pass the sides of a view 100 wide,
    // yet a box at y 90 with height 40 ends at 130, past a content height of 100, and is reported.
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
        {"a row given less room than its children need",
         "Item { width: 300; height: 200; RowLayout { width: 50;"
         " Rectangle { Layout.minimumWidth: 80; implicitHeight: 10 } } }",
         [](QQuickItem* root) { return spillingChildren(root); }, 1},
        {"a row with the room its children need",
         "Item { width: 300; height: 200; RowLayout { width: 100;"
         " Rectangle { Layout.minimumWidth: 80; implicitHeight: 10 } } }",
         [](QQuickItem* root) { return spillingChildren(root); }, 0},
        {"a text wider than its box, and one squeezed to nothing",
         "Item { width: 300; height: 200; Text { width: 20; text: 'a long sentence' }"
         " Text { y: 40; width: 0; text: 'gone' } }",
         [](QQuickItem* root) { return squeezedTexts(root, {}); }, 2},
        {"a wrapped text cut short in height",
         "Item { width: 300; height: 200; Text { width: 40; height: 14; wrapMode: Text.Wrap;"
         " text: 'a long sentence that wraps' } }",
         [](QQuickItem* root) { return squeezedTexts(root, {}); }, 1},
        {"a text that fits its box",
         "Item { width: 300; height: 200; Text { text: 'short' } }",
         [](QQuickItem* root) { return squeezedTexts(root, {}); }, 0},
        {"a sentence wrapped into a narrow column beside a wide neighbour",
         "Item { width: 300; height: 200; RowLayout { width: 300; Text { Layout.preferredWidth: 100;"
         " wrapMode: Text.Wrap; text: 'a sentence long enough to need three lines or more here' }"
         " Item { Layout.fillWidth: true; implicitHeight: 10 } } }",
         [](QQuickItem* root) { return narrowColumns(root, {}); }, 1},
        {"a sentence wrapped across a narrow panel of its own, and one on two lines",
         "Item { width: 300; height: 200; Rectangle { width: 150; height: 100; color: 'white';"
         " Text { width: 140; wrapMode: Text.Wrap; text: 'a sentence long enough to need three lines or more' } }"
         " Text { x: 160; width: 130; wrapMode: Text.Wrap; text: 'two short lines' } }",
         [](QQuickItem* root) { return narrowColumns(root, {}); }, 0},
        {"a panel held shorter than its text ends through a line",
         "Item { width: 300; height: 200; ColumnLayout { width: 300; Flickable { Layout.fillWidth: true;"
         " Layout.preferredHeight: Math.round(t.contentHeight / 2); clip: true; contentHeight: t.height;"
         " Text { id: t; width: 300; text: 'one\\ntwo\\nthree' } } } }",
         [](QQuickItem* root) { return slicedLines(root); }, 1},
        {"a panel held shorter than its text ends between lines, and one filling its room cuts where it must",
         "Item { width: 300; height: 200; ColumnLayout { width: 300; height: 200; Flickable { Layout.fillWidth: true;"
         " Layout.preferredHeight: t.contentHeight / 3; clip: true; contentHeight: t.height;"
         " Text { id: t; width: 300; text: 'one\\ntwo\\nthree' } }"
         " Flickable { Layout.fillWidth: true; Layout.fillHeight: true; clip: true; contentHeight: 400;"
         " Text { y: Math.max(0, parent.parent.height - 7); text: 'cut by the edge' } } } }",
         [](QQuickItem* root) { return slicedLines(root); }, 0},
        {"two texts drawn over one another",
         "Item { width: 300; height: 200; Text { text: 'first' } Text { x: 4; y: 2; text: 'second' } }",
         [](QQuickItem* root) { return collidingContent(root); }, 1},
        {"a text on a sheet over another text",
         "Item { width: 300; height: 200; Text { text: 'beneath' }"
         " Rectangle { width: 100; height: 40; color: 'white'; Text { text: 'on top' } } }",
         [](QQuickItem* root) { return collidingContent(root); }, 0},
        {"a button reaching off its card",
         "Item { width: 300; height: 200; Rectangle { width: 100; height: 40; radius: 8; color: 'white';"
         " T.Button { y: 30; width: 40; height: 20; text: 'Go' } } }",
         [](QQuickItem* root) { return buttonsOffTheirSurface(root); }, 1},
        {"a button inside its card",
         "Item { width: 300; height: 200; Rectangle { width: 100; height: 40; radius: 8; color: 'white';"
         " T.Button { y: 10; width: 40; height: 20; text: 'Go' } } }",
         [](QQuickItem* root) { return buttonsOffTheirSurface(root); }, 0},
        {"a text resting on the rule beneath it, and one crossing a rule beside it",
         "Item { width: 300; height: 200; Text { id: t; text: 'caption' }"
         " Rectangle { y: t.contentHeight; width: 200; height: 1; color: 'grey' }"
         " Text { id: u; y: 60; text: 'label' } Rectangle { x: u.contentWidth - 3; y: 50; width: 1; height: 40;"
         " color: 'grey' } }",
         [](QQuickItem* root) { return crowdedDividers(root); }, 2},
        {"a text clear of its rule",
         "Item { width: 300; height: 200; Text { id: t; text: 'caption' }"
         " Rectangle { y: t.contentHeight + 4; width: 200; height: 1; color: 'grey' } }",
         [](QQuickItem* root) { return crowdedDividers(root); }, 0},
        {"rows scrolled up to the rule that ends their list",
         "Item { width: 300; height: 200; Item { width: 200; height: 50; clip: true;"
         " Text { y: 40; text: 'a row' } } Rectangle { y: 50; width: 200; height: 1; color: 'grey' } }",
         [](QQuickItem* root) { return crowdedDividers(root); }, 0},
        {"a button and a pressable area no reader can name",
         "Item { width: 300; height: 200; T.Button { width: 20; height: 20 }"
         " Item { y: 40; width: 20; height: 20; Accessible.role: Accessible.Button } }",
         [](QQuickItem* root) { return unnamedControls(root); }, 2},
        {"named controls",
         "Item { width: 300; height: 200; T.Button { width: 20; height: 20; text: 'Go' }"
         " Item { y: 40; width: 20; height: 20; Accessible.role: Accessible.Button; Accessible.name: 'Stop' } }",
         [](QQuickItem* root) { return unnamedControls(root); }, 0},
        {"areas a click presses that Tab never reaches",
         "Item { width: 300; height: 200; MouseArea { width: 20; height: 20 }"
         " Item { y: 40; width: 20; height: 20; TapHandler {} } }",
         [](QQuickItem* root) { return keyboardUnreachable(root); }, 2},
        {"pressed areas with a keyboard stop in them or beside them, and a backdrop that is no control",
         "Item { width: 300; height: 200;"
         " Item { width: 20; height: 20; MouseArea { anchors.fill: parent } Item { anchors.fill: parent; activeFocusOnTab: true } }"
         " MouseArea { y: 40; width: 20; height: 20; Item { anchors.fill: parent; activeFocusOnTab: true } }"
         " Item { y: 80; width: 20; height: 20; TapHandler {} T.Button { anchors.fill: parent; text: 'Go' } }"
         " MouseArea { y: 120; width: 300; height: 40; Accessible.ignored: true }"
         " MouseArea { y: 160; width: 300; height: 40; enabled: false } }",
         [](QQuickItem* root) { return keyboardUnreachable(root); }, 0},
        {"a keyboard stop beside a pressed area but elsewhere does not reach it",
         "Item { width: 300; height: 200; MouseArea { width: 20; height: 20 }"
         " Item { x: 100; width: 20; height: 20; activeFocusOnTab: true } }",
         [](QQuickItem* root) { return keyboardUnreachable(root); }, 1},
    };
    for (const Case& c : cases) {
        const QStringList findings = inWindow(c.qml, c.check);
        // EXPECT lets the loop go on after a mismatch, so one run shows all the rows that fail.
        // The findings are joined into the message because the count alone would not tell which
        // item was reported or missed; the text behind qPrintable lives until the end of this
        // statement.
        EXPECT_EQ(findings.size(), c.expectedFindings) << c.why << ": " << qPrintable(findings.join("; "));
    }
}

}  // namespace
}  // namespace brackenfold::app::screens
