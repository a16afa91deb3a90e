import QtQuick
import QtQuick.Layouts
import Brackenfold.Design

Window {
    id: window

    readonly property int pageHeight: Math.ceil(page.implicitHeight + 2 * Theme.space.xxl)
    readonly property var sizeNames: ["compact", "regular", "wide"]

    width: 760
    height: 900
    color: Theme.win
    title: "Brackenfold design system"

    AuroraSurface {
        anchors.fill: parent
    }

    WidthReader {
        id: reader
        x: Theme.space.xxl
        y: Theme.space.xxl
        width: window.width - 2 * Theme.space.xxl

        ColumnLayout {
            id: page
            width: reader.width
            spacing: Theme.space.xl

            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.space.md

                AppMarkTile { size: 44 }

                ColumnLayout {
                    spacing: 2
                    Text {
                        text: "Brackenfold design system"
                        font: Theme.fonts.kpiNum
                        color: Theme.ink
                    }
                    Text {
                        text: (Theme.dark ? "Dark" : "Light") + " appearance · "
                              + window.sizeNames[page.Environment.brackenfoldSize] + " · "
                              + Math.round(page.Environment.brackenfoldWidth) + " px of content"
                        font: Theme.fonts.metaMono
                        color: Theme.ink3
                    }
                }

                Item { Layout.fillWidth: true }

                AppMarkTile { size: 22 }
            }

            GallerySection {
                title: "Colour tokens"
                note: "20 tokens · 6 monograms"

                Flow {
                    Layout.fillWidth: true
                    spacing: Theme.space.sm

                    Repeater {
                        model: ["desk", "win", "bar", "panel", "panel2", "line", "line2", "ink", "ink2", "ink3",
                                "accent", "accentDim", "accentInk", "teal", "coral", "amber", "violet",
                                "tealDim", "coralDim", "amberDim"]

                        Column {
                            required property string modelData
                            spacing: 3

                            Rectangle {
                                width: 64
                                height: 30
                                radius: Theme.radius.md
                                color: Theme[modelData]
                                border.width: 1
                                border.color: Theme.line2
                            }
                            Text {
                                text: modelData
                                font: Theme.fonts.system(10, Font.Normal, true)
                                color: Theme.ink3
                            }
                        }
                    }

                    Repeater {
                        model: Theme.monogramPalette

                        Rectangle {
                            required property color modelData
                            required property int index
                            width: 30
                            height: 30
                            radius: Theme.radius.md
                            color: modelData

                            Text {
                                anchors.centerIn: parent
                                text: "ABCDEF"[parent.index]
                                font: Theme.fonts.rowTitle
                                color: "white"
                            }
                        }
                    }
                }
            }

            GallerySection {
                title: "Type scale"

                Flow {
                    Layout.fillWidth: true
                    spacing: Theme.space.lg

                    Text { text: "rowTitle 14"; font: Theme.fonts.rowTitle; color: Theme.ink }
                    Text { text: "body 13"; font: Theme.fonts.body; color: Theme.ink }
                    Text { text: "micro 11"; font: Theme.fonts.micro; color: Theme.ink2 }
                    Text { text: "badge 12"; font: Theme.fonts.badge; color: Theme.ink2 }
                    Text { text: "monoHost 13"; font: Theme.fonts.monoHost; color: Theme.ink2 }
                    Text { text: "metaMono 12"; font: Theme.fonts.metaMono; color: Theme.ink2 }
                    Text { text: "sectionLabel 11"; font: Theme.fonts.sectionLabel; color: Theme.ink3 }
                    Text { text: "kpiNum 26"; font: Theme.fonts.kpiNum; color: Theme.ink }
                }
            }

            GallerySection {
                title: "Buttons"
                note: "at rest · held down"

                Repeater {
                    model: [false, true]

                    ColumnLayout {
                        required property bool modelData
                        Layout.fillWidth: true
                        spacing: Theme.space.sm

                        RowLayout {
                            Layout.fillWidth: true
                            spacing: Theme.space.sm
                            PrimaryButton { text: "Allow"; symbol: "checkmark.circle.fill"; down: modelData }
                            SecondaryButton { text: "How this rule works"; symbol: "info.circle"; down: modelData }
                            DenyButton { text: "Block"; symbol: "hand.raised.fill"; down: modelData }
                        }

                        RowLayout {
                            spacing: Theme.space.sm
                            GhostButton { tint: Theme.teal; text: "Allow"; down: modelData }
                            GhostButton { tint: Theme.coral; text: "Deny"; down: modelData }
                            GhostButton { tint: Theme.ink2; text: "Back"; symbol: "chevron.left"; symbolSize: 10; down: modelData }
                            FilledCompactButton { text: "Continue"; down: modelData }
                            SecondaryCompactButton { text: "Not now"; down: modelData }
                        }
                    }
                }
            }

            GallerySection {
                title: "Status marks"

                Flow {
                    Layout.fillWidth: true
                    spacing: Theme.space.lg

                    Repeater {
                        model: [FlowStatus.Allow, FlowStatus.Deny, FlowStatus.Pending, FlowStatus.Closed]

                        RowLayout {
                            required property int modelData
                            spacing: Theme.space.sm
                            StatusDot { status: modelData; size: 8 }
                            StatusDot { status: modelData; size: 12; icon: true }
                            Badge { status: modelData; dot: true; text: ["Allowed", "Denied", "Awaiting", "Closed"][modelData] }
                        }
                    }
                }

                Flow {
                    Layout.fillWidth: true
                    spacing: Theme.space.sm

                    MicroLabel { text: "Network"; color: Theme.ink3 }
                    TagPill { text: "Cloud infrastructure"; color: Theme.ink2; bg: Theme.panel2 }
                    TagPill { text: "Telemetry"; color: Theme.amber; bg: Theme.amberDim }
                    Badge { text: "helper"; tint: Theme.ink2; dim: Theme.panel2 }
                    Badge { text: "443/tcp"; tint: Theme.accent; dim: Theme.accentDim; mono: true }
                    Badge { status: FlowStatus.Pending; text: "No dot" }
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: Theme.space.lg
                    SignerBadge { signer: "org.mozilla.firefox"; Layout.maximumWidth: 260 }
                    SignerBadge { signer: "" }
                }
            }

            GallerySection {
                title: "Identifiers"
                note: "cut at head · middle · tail"

                GridLayout {
                    Layout.fillWidth: true
                    columns: page.Environment.brackenfoldSize === BrackenfoldSize.Compact ? 1 : 3
                    columnSpacing: Theme.space.lg

                    IdentifierText {
                        Layout.fillWidth: true
                        Layout.maximumWidth: 200
                        value: "telemetry.eu-west-1.metrics.example-analytics.net"
                        mode: Text.ElideLeft
                    }
                    IdentifierText {
                        Layout.fillWidth: true
                        Layout.maximumWidth: 200
                        value: "telemetry.eu-west-1.metrics.example-analytics.net"
                    }
                    IdentifierText {
                        Layout.fillWidth: true
                        Layout.maximumWidth: 200
                        value: "telemetry.eu-west-1.metrics.example-analytics.net"
                        mode: Text.ElideRight
                        font: Theme.fonts.body
                        color: Theme.ink
                    }
                }

                RowLayout {
                    spacing: Theme.space.lg
                    IdentifierText { value: "<b>x</b> stays literal, and so does %1" }
                    IdentifierText { value: "2001:db8::1"; selectable: true; help: "Selectable" }
                }
            }

            GallerySection {
                title: "Width classes"
                note: "tertiary from regular · ancillary when wide"

                RowLayout {
                    spacing: Theme.space.sm
                    Badge { text: "control"; tint: Theme.ink2; dim: Theme.panel2; Environment.detail: Detail.Control }
                    Badge { text: "primary"; tint: Theme.ink2; dim: Theme.panel2; Environment.detail: Detail.Primary }
                    Badge { text: "secondary"; tint: Theme.ink2; dim: Theme.panel2; Environment.detail: Detail.Secondary }
                    Badge { text: "tertiary"; tint: Theme.accent; dim: Theme.accentDim; Environment.detail: Detail.Tertiary }
                    Badge { text: "ancillary"; tint: Theme.violet; dim: Theme.accentDim; Environment.detail: Detail.Ancillary }
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: Theme.space.md

                    WidthReader {
                        id: inner
                        Layout.preferredWidth: 300
                        implicitHeight: innerLabel.implicitHeight

                        Text {
                            id: innerLabel
                            text: "inner reader: " + window.sizeNames[inner.size] + ", " + Math.round(inner.measuredWidth) + " px"
                            font: Theme.fonts.metaMono
                            color: Theme.ink2
                        }
                    }

                    Hairline { axis: Qt.Vertical; color: Theme.line2; Layout.preferredHeight: 16 }

                    Text {
                        text: "outer: " + window.sizeNames[Environment.brackenfoldSize]
                        font: Theme.fonts.metaMono
                        color: Theme.ink2
                    }
                }
            }

            GallerySection {
                title: "Not-enforced banner"
                note: "shown · hidden without a gap"

                QtObject {
                    id: unsynced
                    property bool extensionSynced: false
                    property string notEnforcedDetail: "Brackenfold couldn’t write your rules to the location the filter reads, so they aren’t being enforced yet. They’re saved on this computer and Brackenfold keeps retrying — but your account is not in the group brackenfold, which may write /var/lib/brackenfold. Add your account to the group, then log out and in again."
                }
                QtObject { id: synced; property bool extensionSynced: true }

                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: banners.implicitHeight
                    color: Theme.bar
                    radius: Theme.radius.lg

                    ColumnLayout {
                        id: banners
                        width: parent.width
                        spacing: 0

                        NotEnforcedBanner { store: unsynced }
                        Text {
                            Layout.margins: Theme.space.md
                            text: "Text below the shown banner"
                            font: Theme.fonts.micro
                            color: Theme.ink3
                        }
                        NotEnforcedBanner { store: synced }
                        Text {
                            Layout.leftMargin: Theme.space.md
                            Layout.bottomMargin: Theme.space.md
                            text: "Text right under the hidden banner"
                            font: Theme.fonts.micro
                            color: Theme.ink3
                        }
                    }
                }
            }

            GallerySection {
                title: "Section header · hairline · hover"

                SectionHeader { Layout.fillWidth: true; title: "Applications"; trailing: "12" }
                SectionHeader { Layout.fillWidth: true; title: "Without a note" }
                Hairline { axis: Qt.Horizontal; color: Theme.line2 }

                Item {
                    Layout.fillWidth: true
                    implicitHeight: 32

                    HoverHighlight { id: highlight }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        x: Theme.space.sm
                        text: highlight.hovering ? "Pointer over the row" : "A row with a hover highlight"
                        font: Theme.fonts.body
                        color: Theme.ink
                    }
                }
            }

            GallerySection {
                title: "Sparkline"

                Flow {
                    Layout.fillWidth: true
                    spacing: Theme.space.lg
                    Sparkline { width: 160; height: 40; points: [3, 5, 4, 8, 6, 9, 7, 12, 10, 14]; color: Theme.teal; fill: true }
                    Sparkline { width: 160; height: 40; points: [9, 7, 8, 4, 5, 2, 3, 1]; color: Theme.coral; fill: false }
                    Sparkline { width: 100; height: 40; points: [4, 4]; color: Theme.accent; fill: true }
                    Sparkline { width: 100; height: 40; points: [4]; color: Theme.amber; fill: true }
                }
            }

            GallerySection {
                title: "Empty state"

                RowLayout {
                    Layout.fillWidth: true
                    spacing: Theme.space.md

                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: 300
                        radius: Theme.radius.lg
                        color: "transparent"
                        border.color: Theme.line

                        EmptyState {
                            anchors.fill: parent
                            icon: "bolt.shield"
                            title: "Filter is off"
                            message: "Turn on the filter with the button in the top-right to see every connection your apps make, in real time."
                            accent: Theme.amber
                        }
                    }

                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: 300
                        radius: Theme.radius.lg
                        color: "transparent"
                        border.color: Theme.line

                        EmptyState {
                            anchors.fill: parent
                            icon: "no.such.symbol"
                            title: "<b>x</b> %1"
                            message: "An unknown symbol leaves the tinted circle alone, and this long message keeps wrapping inside its narrow centred column instead of running across the whole width of the page."
                            accent: Theme.accent
                        }
                    }
                }
            }
        }
    }
}
