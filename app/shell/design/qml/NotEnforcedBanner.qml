import QtQuick
import QtQuick.Layouts
import Brackenfold.Design

// Shown while the rule store could not write the rules where the filter
// reads them; it takes no room at all otherwise. `store` is the rule store,
// or any object with its `extensionSynced` and `notEnforcedDetail` (which
// says why) properties and their change signals.
Item {
    id: root

    property QtObject store: null
    readonly property bool shown: store !== null && store.extensionSynced === false

    visible: shown
    implicitWidth: shown ? panel.implicitWidth + 2 * Theme.space.xl : 0
    implicitHeight: shown ? panel.implicitHeight + Theme.space.md : 0
    Layout.fillWidth: true
    Layout.preferredHeight: implicitHeight

    Rectangle {
        id: panel
        x: Theme.space.xl
        y: Theme.space.md
        width: root.width - 2 * Theme.space.xl
        implicitWidth: content.implicitWidth + 2 * Theme.space.md
        implicitHeight: content.implicitHeight + 2 * Theme.space.md
        height: implicitHeight
        radius: 10
        color: Theme.amberDim

        Rectangle {
            anchors.fill: parent
            anchors.margins: -0.5
            radius: 10.5
            color: "transparent"
            border.width: 1
            border.color: Theme.withOpacity(Theme.amber, 0.3)
        }

        RowLayout {
            id: content
            anchors.fill: parent
            anchors.margins: Theme.space.md
            spacing: Theme.space.md

            Symbol {
                Layout.alignment: Qt.AlignTop
                name: "exclamationmark.triangle.fill"
                pointSize: 12
                color: Theme.amber
            }

            ColumnLayout {
                Layout.alignment: Qt.AlignTop
                Layout.fillWidth: true
                spacing: 3

                Text {
                    Layout.fillWidth: true
                    text: qsTr("Saved, but not enforced yet")
                    textFormat: Text.PlainText
                    font: Theme.fonts.system(12.5, Font.DemiBold)
                    color: Theme.ink
                    wrapMode: Text.Wrap
                }

                Text {
                    objectName: "explanation"
                    Layout.fillWidth: true
                    text: root.shown ? root.store.notEnforcedDetail : ""
                    textFormat: Text.PlainText
                    font: Theme.fonts.system(11.5)
                    color: Theme.ink3
                    wrapMode: Text.Wrap
                }
            }
        }
    }
}
