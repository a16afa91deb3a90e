import QtQuick
import QtQuick.Layouts
import Brackenfold.Consent
import Brackenfold.Design

// One legal document as a column of selectable text. Only rich text that our
// own inline renderer escaped reaches a rich-text item; markers and code are
// plain text. No link is opened and nothing is loaded: there is no link
// handler, and escaped text cannot name an image.
Column {
    id: root

    property alias markdown: blocks.markdown
    // The body size; every other size follows it.
    property alias base: blocks.base

    spacing: Theme.space.md

    // Extra space between the lines of running text.
    readonly property real lineGap: 3

    // Our renderer's escaped rich text in the block's line height, with links
    // in the accent colour (they are shown, never opened).
    function html(richText, size, lineGap) {
        const line = Math.ceil(Theme.fonts.system(size).pixelSize * 1.25) + lineGap
        return "<style>a { color: " + Theme.accent + "; }</style><div style=\"line-height: " + line + "px\">"
               + richText + "</div>"
    }

    MarkdownBlockModel {
        id: blocks
        base: Theme.fonts.body.pixelSize
    }

    Repeater {
        model: blocks

        Loader {
            id: block

            required property string kind
            required property int level
            required property string marker
            required property int indent
            required property string richText
            required property string plainText
            required property real textSize

            width: root.width
            sourceComponent: kind === "heading" ? heading
                           : kind === "listItem" ? listItem
                           : kind === "quote" ? quote
                           : kind === "code" ? code
                           : kind === "rule" ? rule : paragraph

            Component {
                id: heading
                TextEdit {
                    objectName: "heading"
                    topPadding: block.level <= 2 ? Theme.space.md : Theme.space.xs
                    textFormat: TextEdit.RichText
                    text: root.html(block.richText, block.textSize, 0)
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    font: Theme.fonts.system(block.textSize, block.level <= 2 ? Font.DemiBold : Font.Medium)
                    color: Theme.ink
                    selectionColor: Theme.accentDim
                    selectedTextColor: Theme.ink
                    Accessible.role: Accessible.Heading
                }
            }

            Component {
                id: paragraph
                TextEdit {
                    objectName: "paragraph"
                    textFormat: TextEdit.RichText
                    text: root.html(block.richText, block.textSize, root.lineGap)
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    font: Theme.fonts.system(block.textSize)
                    color: Theme.ink2
                    selectionColor: Theme.accentDim
                    selectedTextColor: Theme.ink
                }
            }

            Component {
                id: listItem
                // The marker sits on the first line's baseline, at the trailing
                // edge of its column, so the texts of a list line up.
                Item {
                    objectName: "listItem"
                    implicitHeight: itemText.implicitHeight
                    Accessible.role: Accessible.ListItem
                    Accessible.name: block.marker + " " + itemText.getText(0, itemText.length)

                    Text {
                        id: marker
                        objectName: "marker"
                        x: block.indent * Theme.space.lg
                        width: Math.max(blocks.markerColumnWidth, implicitWidth)
                        // The rich text's first line sits lower than its
                        // reported baseline once it has a line height of its own.
                        y: {
                            itemText.contentHeight
                            const first = itemText.positionToRectangle(0)
                            return first.y + first.height - markerMetrics.descent - baselineOffset
                        }
                        horizontalAlignment: Text.AlignRight
                        text: block.marker
                        textFormat: Text.PlainText
                        font: Theme.fonts.system(block.textSize, Font.Normal, block.marker !== "•")
                        color: Theme.ink3

                        FontMetrics {
                            id: markerMetrics
                            font: itemText.font
                        }
                    }

                    TextEdit {
                        id: itemText
                        x: marker.x + marker.width + Theme.space.sm
                        width: block.width - x
                        textFormat: TextEdit.RichText
                        text: root.html(block.richText, block.textSize, root.lineGap)
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.Wrap
                        font: Theme.fonts.system(block.textSize)
                        color: Theme.ink2
                        selectionColor: Theme.accentDim
                        selectedTextColor: Theme.ink
                    }
                }
            }

            Component {
                id: quote
                Row {
                    objectName: "quote"
                    topPadding: Theme.space.xs
                    bottomPadding: Theme.space.xs
                    spacing: Theme.space.md

                    Rectangle {
                        width: 2
                        height: quoteText.height
                        color: Theme.withOpacity(Theme.accent, 0.5)
                    }

                    TextEdit {
                        id: quoteText
                        width: block.width - 2 - parent.spacing
                        textFormat: TextEdit.RichText
                        text: root.html(block.richText, block.textSize, root.lineGap)
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.Wrap
                        font: Theme.fonts.system(block.textSize)
                        color: Theme.ink2
                        selectionColor: Theme.accentDim
                        selectedTextColor: Theme.ink
                    }
                }
            }

            Component {
                id: code
                Rectangle {
                    objectName: "code"
                    implicitHeight: codeText.implicitHeight
                    radius: Theme.radius.md
                    color: Theme.bar

                    TextEdit {
                        id: codeText
                        width: parent.width
                        padding: Theme.space.md
                        textFormat: TextEdit.PlainText
                        text: block.plainText
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.Wrap
                        font: Theme.fonts.system(block.textSize, Font.Normal, true)
                        color: Theme.ink2
                        selectionColor: Theme.accentDim
                        selectedTextColor: Theme.ink
                    }
                }
            }

            Component {
                id: rule
                Item {
                    objectName: "rule"
                    implicitHeight: 1 + 2 * Theme.space.xs

                    Hairline {
                        axis: Qt.Horizontal
                        y: Theme.space.xs
                        color: Theme.line
                    }
                }
            }
        }
    }
}
