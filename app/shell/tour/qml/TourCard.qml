import QtQuick
import QtQuick.Layouts
import Brackenfold.Design
import Brackenfold.Tour

// The callout of the current stop: its symbol and title, its text, a dot per
// stop and the buttons. It never grows past `maxHeight`: a long text scrolls
// inside it, so its buttons stay in the window.
Rectangle {
    id: card

    required property SpotlightTourModel tour
    property real maxHeight: 100000
    readonly property var stop: tour.current
    // The way on, where the keyboard starts.
    readonly property Item nextButton: next

    width: TourRules.cardWidth
    height: Math.min(column.implicitHeight + 32, maxHeight)
    radius: Theme.radius.xl
    color: Theme.panel
    border.width: 1
    border.color: Theme.line2

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 16
        spacing: 14

        RowLayout {
            Layout.fillWidth: true
            spacing: 11

            Rectangle {
                Layout.preferredWidth: 34
                Layout.preferredHeight: 34
                radius: 17
                color: Theme.accentDim

                Symbol {
                    anchors.centerIn: parent
                    name: card.stop.symbol
                    pointSize: 15
                    weight: SymbolImage.Semibold
                    color: Theme.accent
                }
            }

            Text {
                objectName: "tourTitle"
                Layout.fillWidth: true
                text: card.stop.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.fonts.rowTitle
                color: Theme.ink
            }
        }

        Flickable {
            id: bodyScroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: bodyText.implicitHeight
            Layout.minimumHeight: Math.min(bodyText.implicitHeight, 18)
            contentHeight: bodyText.implicitHeight
            clip: contentHeight > height
            interactive: contentHeight > height
            boundsBehavior: Flickable.StopAtBounds

            Text {
                id: bodyText
                objectName: "tourBody"
                width: bodyScroll.width
                text: card.stop.body
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                lineHeightMode: Text.FixedHeight
                lineHeight: Theme.fonts.micro.pixelSize + 6
                font: Theme.fonts.micro
                color: Theme.ink2
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            Row {
                spacing: 5

                Repeater {
                    model: card.tour.count

                    Rectangle {
                        required property int index
                        width: 5
                        height: 5
                        radius: 2.5
                        color: index === card.tour.index ? Theme.accent : Theme.line2
                    }
                }
            }

            Item {
                Layout.fillWidth: true
            }

            TourGhostButton {
                objectName: "tourBack"
                visible: card.tour.index !== 0
                text: "Back"
                onClicked: card.tour.back()
            }

            TourGhostButton {
                objectName: "tourSkip"
                text: "Skip"
                onClicked: card.tour.finish()
            }

            TourFilledButton {
                id: next
                objectName: "tourNext"
                text: card.tour.last ? "Done" : "Next"
                symbol: card.tour.last ? "" : "arrow.right"
                symbolTrailing: true
                onClicked: card.tour.next()
            }
        }
    }
}
