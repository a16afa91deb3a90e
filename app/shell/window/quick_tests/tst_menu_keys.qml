import QtQuick
import QtQuick.Controls
import QtTest
import Brackenfold.Design
import Brackenfold.Window

// The window's menu from the keyboard alone: Ctrl+Q quits from anywhere;
// F10, or Alt and the menu's underlined letter, open the menu, where a
// letter or the arrows and Return pick an item; and the bar and its menu are
// drawn in the theme's colours, dark or light.
TestCase {
    id: testCase
    name: "MenuKeys"
    when: windowShown
    width: 640
    height: 400
    visible: true

    // The bar where the window puts it, above a control of the window.
    Component {
        id: windowComponent

        Item {
            id: window
            property int quits: 0
            property int abouts: 0
            readonly property AppMenuBar menuBar: bar
            anchors.fill: parent

            AppMenuBar {
                id: bar
                width: parent.width
                canCheckForUpdates: true
                onAboutRequested: window.abouts += 1
                onQuitRequested: window.quits += 1
            }

            Button {
                objectName: "somewhereInTheWindow"
                y: bar.height + 20
                text: "Somewhere"
            }
        }
    }

    function makeWindow() {
        const window = createTemporaryObject(windowComponent, testCase)
        waitForRendering(window)
        findChild(window, "somewhereInTheWindow").forceActiveFocus()
        return window
    }

    function menuOf(window) {
        return window.menuBar.menuAt(0)
    }

    function test_the_keyboard_reaches_every_item_data() {
        return [
            // Ctrl+Q from a control of the window, the menu closed.
            { tag: "Ctrl+Q", keys: [[Qt.Key_Q, Qt.ControlModifier]], quits: 1, abouts: 0, opens: false },
            // F10 opens the menu; its first item is About.
            { tag: "F10, Return", keys: [[Qt.Key_F10, Qt.NoModifier], [Qt.Key_Down, Qt.NoModifier],
                                         [Qt.Key_Return, Qt.NoModifier]], quits: 0, abouts: 1, opens: true },
            // F10, then Quit's underlined letter.
            { tag: "F10, Q", keys: [[Qt.Key_F10, Qt.NoModifier], [Qt.Key_Q, Qt.NoModifier]],
              quits: 1, abouts: 0, opens: true },
            // Alt and the menu's underlined letter, then About's.
            { tag: "Alt+B, A", keys: [[Qt.Key_B, Qt.AltModifier], [Qt.Key_A, Qt.NoModifier]],
              quits: 0, abouts: 1, opens: true },
            // Down past the separator to Quit, the last item.
            { tag: "Alt+B, Down ×3, Return", keys: [[Qt.Key_B, Qt.AltModifier], [Qt.Key_Down, Qt.NoModifier],
                                                    [Qt.Key_Down, Qt.NoModifier], [Qt.Key_Down, Qt.NoModifier],
                                                    [Qt.Key_Return, Qt.NoModifier]], quits: 1, abouts: 0, opens: true }
        ]
    }

    function test_the_keyboard_reaches_every_item(data) {
        const window = makeWindow()
        let opened = false
        for (const [key, modifiers] of data.keys) {
            keyClick(key, modifiers)
            if (menuOf(window).visible) {
                tryCompare(menuOf(window), "opened", true)
                opened = true
            }
        }
        compare(opened, data.opens)
        tryCompare(window, "quits", data.quits)
        tryCompare(window, "abouts", data.abouts)
        tryCompare(menuOf(window), "visible", false)
    }

    function test_the_bar_and_its_menu_follow_the_theme_data() {
        return [{ tag: "dark", dark: true }, { tag: "light", dark: false }]
    }

    function test_the_bar_and_its_menu_follow_the_theme(data) {
        const wasDark = Theme.dark
        Theme.dark = data.dark
        const window = makeWindow()
        const bar = window.menuBar
        const barImage = grabImage(bar)
        // Beside the menu's title, where only the bar's own fill is.
        const barFill = barImage.pixel(bar.width - 4, bar.height / 2)
        verify(Qt.colorEqual(barFill, Theme.bar), "bar fill " + barFill + ", bar " + Theme.bar)

        keyClick(Qt.Key_F10)
        const menu = menuOf(window)
        tryCompare(menu, "opened", true)
        const menuImage = grabImage(menu.contentItem.parent)
        const fill = menuImage.pixel(menuImage.width - 3, 3)
        verify(Qt.colorEqual(fill, Theme.panel), "menu fill " + fill + ", panel " + Theme.panel)
        keyClick(Qt.Key_Escape)
        tryCompare(menu, "visible", false)
        Theme.dark = wasDark
    }
}
