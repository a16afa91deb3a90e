import QtQuick
import QtQuick.Layouts
import Brackenfold.Design

// The full text of one document inside the consent screen, so that it can be
// read without a browser and without the network. Back returns to the card.
Rectangle {
    id: root

    required property QtObject consent
    // The raw value of the document's kind.
    required property string kind

    signal backClicked()

    function showFromTop() {
        textArea.contentY = 0
    }

    radius: Theme.radius.xl
    color: Theme.win
    border.width: 1
    border.color: Theme.line2
    clip: true

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            objectName: "readerToolbar"
            Layout.fillWidth: true
            Layout.leftMargin: Theme.space.xl
            Layout.rightMargin: Theme.space.xl
            Layout.topMargin: Theme.space.md
            Layout.bottomMargin: Theme.space.md
            spacing: Theme.space.md

            GhostButton {
                objectName: "backButton"
                tint: Theme.ink2
                symbol: "chevron.left"
                symbolSize: 10
                text: "Back"
                Accessible.name: "Back to the agreement"
                onClicked: root.backClicked()
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 1
                Accessible.role: Accessible.Heading
                Accessible.name: title.text + ", " + version.text

                Text {
                    id: title
                    objectName: "readerTitle"
                    Layout.fillWidth: true
                    text: root.consent.documentTitle(root.kind)
                    textFormat: Text.PlainText
                    font: Theme.fonts.rowTitle
                    color: Theme.ink
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }

                Text {
                    id: version
                    objectName: "readerVersion"
                    Layout.fillWidth: true
                    text: root.consent.versionLine(root.kind)
                    textFormat: Text.PlainText
                    font: Theme.fonts.metaMono
                    color: Theme.ink2
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }

            Text {
                objectName: "storageNote"
                Layout.leftMargin: Theme.space.sm
                Layout.maximumWidth: implicitWidth
                Layout.fillWidth: true
                Layout.preferredWidth: implicitWidth
                text: "Stored in this app · no network"
                textFormat: Text.PlainText
                font: Theme.fonts.metaMono
                color: Theme.ink3
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }

        Hairline {
            axis: Qt.Horizontal
            color: Theme.line
        }

        ScrollPanel {
            id: textArea
            objectName: "readerText"
            Layout.fillWidth: true
            Layout.fillHeight: true

            Item {
                width: textArea.width
                implicitHeight: document.height + 2 * Theme.space.xxl
                height: implicitHeight

                MarkdownDocView {
                    id: document
                    objectName: "documentColumn"
                    x: Theme.space.xxl
                    y: Theme.space.xxl
                    width: Math.min(680, parent.width - 2 * Theme.space.xxl)
                    markdown: root.consent.documentMarkdown(root.kind)
                }
            }
        }
    }
}
