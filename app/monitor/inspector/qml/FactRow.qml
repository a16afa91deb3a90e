import QtQuick
import QtQuick.Layouts
import Brackenfold.Design

// One labelled fact: the key above its value when a line may be cut, beside
// it otherwise; a cut line shows its whole text as its tooltip.
Item {
    id: fact

    // key, value, secondary, valueMode, secondaryMode, stacked.
    property var fact: ({})

    implicitHeight: body.implicitHeight + 16

    component Line: Item {
        id: line
        property string value
        property string mode: "wrap"
        property font font
        property color color
        Layout.fillWidth: true
        implicitHeight: mode === "wrap" ? wrapped.implicitHeight : cut.implicitHeight

        Text {
            id: wrapped
            visible: line.mode === "wrap"
            width: parent.width
            text: line.value
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: line.font
            color: line.color
        }

        IdentifierText {
            id: cut
            visible: line.mode !== "wrap"
            width: parent.width
            value: line.value
            font: line.font
            color: line.color
            mode: line.mode === "middle" ? Text.ElideMiddle : Text.ElideRight
            selectable: true
        }
    }

    GridLayout {
        id: body
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        columns: fact.fact.stacked ? 1 : 2
        columnSpacing: 8
        rowSpacing: 3

        MicroLabel {
            Layout.alignment: Qt.AlignTop
            Layout.preferredWidth: fact.fact.stacked ? -1 : 84
            Layout.topMargin: fact.fact.stacked ? 0 : 2
            text: fact.fact.key ?? ""
            color: Theme.ink3
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2

            Line {
                value: fact.fact.value ?? ""
                mode: fact.fact.valueMode ?? "wrap"
                font: Theme.fonts.body
                color: Theme.ink
            }

            Line {
                visible: fact.fact.secondary !== undefined && fact.fact.secondary !== null
                value: fact.fact.secondary ?? ""
                mode: fact.fact.secondaryMode ?? "wrap"
                font: Theme.fonts.metaMono
                color: Theme.ink2
            }
        }
    }

    Hairline {
        axis: Qt.Horizontal
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        color: Theme.withOpacity(Theme.line, 0.6)
    }
}
