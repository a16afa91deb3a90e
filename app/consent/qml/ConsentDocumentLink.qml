import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Brackenfold.Design

// A row that opens one document in the reader. It stays enabled for a
// missing document, whose placeholder text tells the user what to do.
T.Button {
    id: control

    required property string title
    required property string versionLine
    required property bool missing

    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    leftPadding: Theme.space.md
    rightPadding: Theme.space.md
    topPadding: Theme.space.sm
    bottomPadding: Theme.space.sm
    hoverEnabled: true
    // The toolkit presses a button with Space alone; Return and Enter press it too.
    Keys.onReturnPressed: (event) => { event.accepted = true; control.clicked() }
    Keys.onEnterPressed: (event) => { event.accepted = true; control.clicked() }
    Accessible.name: "Read the " + title + " in full"
    Accessible.description: missing ? "This document is missing from this build."
                                     : "Opens the full text inside Brackenfold. No network connection is used."
    ToolTip.visible: hovered
    ToolTip.delay: 600
    ToolTip.text: "Opens the full " + title + " inside Brackenfold — no browser, no network."

    background: Rectangle {
        radius: Theme.radius.md
        color: control.down ? Theme.panel : Theme.bar
        border.width: 1
        border.color: Theme.line

        // Only the keyboard's focus is drawn; a click moves no ring.
        FocusRing {
            shown: control.visualFocus
            cornerRadius: parent.radius
        }
    }

    contentItem: RowLayout {
        spacing: Theme.space.sm

        Symbol {
            name: control.missing ? "exclamationmark.triangle" : "doc.text"
            pointSize: 12
            color: control.missing ? Theme.coral : Theme.teal
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 1

            Text {
                Layout.fillWidth: true
                text: control.title
                textFormat: Text.PlainText
                font: Theme.fonts.body
                color: Theme.ink
                elide: Text.ElideRight
                maximumLineCount: 1
            }

            Text {
                objectName: "versionLine"
                Layout.fillWidth: true
                text: control.versionLine
                textFormat: Text.PlainText
                font: Theme.fonts.metaMono
                color: control.missing ? Theme.coral : Theme.ink2
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }

        Symbol {
            Layout.leftMargin: Theme.space.sm
            name: "chevron.right"
            pointSize: 10
            weight: SymbolImage.Semibold
            color: Theme.ink3
        }
    }
}
