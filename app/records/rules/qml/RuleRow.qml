import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brackenfold.Icons
import Brackenfold.Design

// One stored rule: the application's mark, its name with the process text
// (stacked under 620 points, on one line with the kind badge above), the
// destinations and what they mean, the action, and the delete button while
// the rule set may be edited. The whole rule reads in its tooltip.
Item {
    id: root

    required property string ruleId
    required property string displayName
    required property string monogram
    required property string iconIdentity
    required property int tintIndex
    required property string processText
    required property string kindLabel
    required property string scopeText
    required property string scopeDetail
    required property string summary
    required property bool allow
    property bool deletable: true
    readonly property bool compact: reader.size === BrackenfoldSize.Compact

    signal deleteRequested(string ruleId)

    implicitHeight: line.implicitHeight + 22
    Accessible.role: Accessible.ListItem
    Accessible.name: summary

    HoverHighlight {
        id: highlight
    }

    ToolTip.visible: highlight.hovering && !deleteButton.hovered
    ToolTip.text: root.summary
    ToolTip.delay: 600

    WidthReader {
        id: reader
        anchors.fill: parent

        RowLayout {
            id: line
            x: Theme.space.xl
            y: 11
            width: reader.width - 2 * Theme.space.xl
            spacing: Theme.space.md

            AppIdentityIcon {
                Layout.alignment: Qt.AlignVCenter
                identity: root.iconIdentity
                monogram: root.monogram
                tint: Theme.monogramPalette[root.tintIndex]
                size: 30
            }

            // A positioner rather than a layout: its height follows the
            // texts it shows, whichever arrangement is visible and however
            // many lines the description wraps to, so nothing overruns the
            // row below.
            Item {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                implicitHeight: texts.height

                Column {
                    id: texts
                    width: parent.width
                    spacing: 2

                    RowLayout {
                        visible: !root.compact
                        width: texts.width
                        spacing: Theme.space.sm

                        NoWrapText {
                            objectName: "ruleName"
                            Layout.fillWidth: true
                            Layout.maximumWidth: Math.ceil(implicitWidth)
                            Layout.minimumWidth: Math.min(implicitWidth, 60)
                            text: root.displayName
                            font: Theme.fonts.rowTitle
                            color: Theme.ink
                        }

                        IdentifierText {
                            objectName: "processText"
                            Layout.fillWidth: true
                            Layout.maximumWidth: Math.ceil(implicitWidth)
                            value: root.processText
                            font: Theme.fonts.metaMono
                            color: Theme.ink2
                        }

                        Badge {
                            objectName: "kindBadge"
                            Environment.detail: Detail.Tertiary
                            text: root.kindLabel
                            tint: Theme.ink2
                            dim: Theme.panel2
                        }

                        Item {
                            Layout.fillWidth: true
                        }
                    }

                    NoWrapText {
                        objectName: "ruleName"
                        visible: root.compact
                        width: texts.width
                        text: root.displayName
                        font: Theme.fonts.rowTitle
                        color: Theme.ink
                    }

                    IdentifierText {
                        objectName: "processText"
                        visible: root.compact
                        width: texts.width
                        value: root.processText
                        font: Theme.fonts.metaMono
                        color: Theme.ink2
                    }

                    IdentifierText {
                        objectName: "scopeText"
                        width: texts.width
                        value: root.scopeText
                        font: Theme.fonts.metaMono
                        color: Theme.ink2
                    }

                    Text {
                        width: Math.min(texts.width, 560)
                        text: root.scopeDetail
                        textFormat: Text.PlainText
                        font: Theme.fonts.micro
                        color: Theme.ink3
                        wrapMode: Text.Wrap
                    }
                }
            }

            Item {
                Layout.minimumWidth: Theme.space.sm
                implicitWidth: Theme.space.sm
            }

            Badge {
                objectName: "actionBadge"
                Layout.alignment: Qt.AlignVCenter
                status: root.allow ? FlowStatus.Allow : FlowStatus.Deny
                text: root.allow ? "Allow" : "Deny"
                dot: true
            }

            StyledButton {
                id: deleteButton
                objectName: "deleteRule"
                Layout.alignment: Qt.AlignVCenter
                visible: root.deletable
                implicitWidth: 22
                implicitHeight: 22
                hoverEnabled: true
                Accessible.name: "Delete rule for " + root.displayName
                symbol: "xmark"
                symbolSize: 10
                symbolWeight: SymbolImage.Bold
                labelColor: Theme.ink3
                onClicked: root.deleteRequested(root.ruleId)
            }
        }
    }

    Hairline {
        axis: Qt.Horizontal
        anchors.bottom: parent.bottom
        color: Theme.withOpacity(Theme.line, 0.6)
    }
}
