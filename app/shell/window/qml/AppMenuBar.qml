import QtQuick
import QtQuick.Controls
import Brackenfold.Design

// The window's menu: About, the update check and Quit. The keyboard reaches
// it as a desktop's menus are reached: F10, or Alt and the menu's underlined
// letter, open it; in it an item's underlined letter picks that item, as do
// the arrows and Return; and Ctrl+Q quits from anywhere in the window
// (closing the window leaves the app in the tray).
MenuBar {
    id: bar

    property bool canCheckForUpdates: false
    signal aboutRequested()
    signal updateCheckRequested()
    signal quitRequested()

    // An item that its underlined letter picks while its menu is open, as
    // on any desktop; Alt and the letter pick it too, as the toolkit has it.
    component LetterItem: MenuItem {
        id: item
        // Dimmed while it can do nothing, as the toolkit's own menus are.
        palette.windowText: enabled ? Theme.ink : Theme.ink3

        Shortcut {
            sequence: {
                const at = item.text.search(/&[^&]/)
                return at < 0 ? "" : item.text.charAt(at + 1)
            }
            enabled: item.menu !== null && item.menu.opened && item.enabled
            onActivated: item.triggered()
        }
    }

    // Drawn in the theme's colours and type, as the window under it is.
    font: Theme.fonts.body
    palette.window: Theme.panel
    palette.windowText: Theme.ink
    palette.button: Theme.bar
    palette.buttonText: Theme.ink
    palette.light: Theme.panel2
    palette.midlight: Theme.panel2
    palette.mid: Theme.line2
    palette.dark: Theme.line2

    Menu {
        id: menu
        objectName: "appMenu"
        title: "&Brackenfold"
        font: Theme.fonts.body
        palette.window: Theme.panel
        palette.windowText: Theme.ink
        palette.light: Theme.panel2
        palette.midlight: Theme.panel2
        palette.mid: Theme.line2
        palette.dark: Theme.line2
        palette.highlight: Theme.accent
        palette.highlightedText: Theme.accentInk

        LetterItem {
            text: "&About Brackenfold"
            onTriggered: bar.aboutRequested()
        }

        // Right after the About item, where the update check belongs.
        LetterItem {
            text: "Check for &Updates…"
            enabled: bar.canCheckForUpdates
            onTriggered: bar.updateCheckRequested()
        }

        MenuSeparator {}

        LetterItem {
            objectName: "quitMenuItem"
            text: "&Quit Brackenfold"
            onTriggered: bar.quitRequested()
        }
    }

    // Alt and the menu's underlined letter open it as the toolkit has it.
    Shortcut {
        sequence: "F10"
        onActivated: bar.itemAt(0).triggered()
    }

    // Said outright: not every desktop's key scheme names a key for Quit.
    Shortcut {
        sequence: "Ctrl+Q"
        onActivated: bar.quitRequested()
    }
}
