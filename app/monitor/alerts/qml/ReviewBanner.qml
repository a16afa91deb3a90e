import QtQuick
import QtQuick.Layouts
import Brackenfold.Design

// The state of the review, over the queue: an icon and a tint by phase, the
// headline and the sentence that explains it. At most `maxWidth` wide,
// centred, with a margin of its own all round.
Item {
    id: root

    // ReviewPhase: 0 idle, 1 warming up, 2 ready to review, 3 caught up.
    property int phase: 0
    property string headline
    property string detail
    // The widest the panel gets; the screen's lists keep to the same column.
    property real maxWidth: 720 + 2 * 14

    readonly property color tint: phase === 3 ? Theme.teal : phase === 1 || phase === 2 ? Theme.amber : Theme.ink3
    readonly property string icon: ["moon.zzz.fill", "hourglass", "tray.full.fill", "checkmark.seal.fill"][phase]
                                   ?? "moon.zzz.fill"

    implicitHeight: panel.height + 2 * Theme.space.xl
    Accessible.role: Accessible.StaticText
    Accessible.name: headline

    Rectangle {
        id: panel
        objectName: "reviewBanner"
        width: Math.min(root.width - 2 * Theme.space.xl, root.maxWidth)
        height: content.implicitHeight + 2 * 14
        x: (root.width - width) / 2
        y: Theme.space.xl
        radius: Theme.radius.lg
        color: Theme.withOpacity(root.tint, 0.13)
        border.width: 1
        border.color: Theme.withOpacity(root.tint, 0.25)

        RowLayout {
            id: content
            anchors.fill: parent
            anchors.margins: 14
            spacing: Theme.space.md

            Symbol {
                objectName: "phaseIcon"
                name: root.icon
                pointSize: 15
                color: root.tint
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2

                Text {
                    objectName: "headline"
                    Layout.fillWidth: true
                    text: root.headline
                    textFormat: Text.PlainText
                    font: Theme.fonts.rowTitle
                    color: Theme.ink
                    wrapMode: Text.Wrap
                }

                Text {
                    objectName: "detail"
                    Layout.fillWidth: true
                    text: root.detail
                    textFormat: Text.PlainText
                    font: Theme.fonts.body
                    color: Theme.ink2
                    wrapMode: Text.Wrap
                }
            }

            Item {
                Layout.minimumWidth: Theme.space.sm
            }
        }
    }
}
