import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brackenfold.Design

// The agreement card: who is asking and why, what the user agrees to, the
// two acknowledgements, and Quit or Agree. Header and footer stay put; the
// middle scrolls when the window is too short for it.
Rectangle {
    id: root

    required property QtObject consent
    required property bool canContinue
    required property bool acknowledgedExtension
    required property bool acceptedAgreements
    // Opens with the middle scrolled to its end, where the acknowledgements are.
    property bool startsAtEnd: false

    signal extensionToggled(bool on)
    signal agreementsToggled(bool on)
    signal quitClicked()
    signal agreeClicked()
    signal documentOpened(string kind)

    readonly property bool documentsPresent: consent.documentsPresent

    implicitWidth: 620
    implicitHeight: header.implicitHeight + middle.body.implicitHeight + footer.implicitHeight + 4 * Theme.space.md + 2
    radius: Theme.radius.xl
    color: Theme.win
    border.width: 1
    border.color: Theme.line2
    clip: true

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            id: header
            objectName: "consentHeader"
            Layout.fillWidth: true
            Layout.leftMargin: Theme.space.xl
            Layout.rightMargin: Theme.space.xl
            Layout.topMargin: Theme.space.md
            Layout.bottomMargin: Theme.space.md
            spacing: Theme.space.md
            Accessible.role: Accessible.Heading
            Accessible.name: title.text + ", " + versionLabel.text

            AppMarkTile {
                size: 26
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 1

                Text {
                    id: title
                    Layout.fillWidth: true
                    text: "Before Brackenfold starts"
                    textFormat: Text.PlainText
                    font: Theme.fonts.rowTitle
                    color: Theme.ink
                    wrapMode: Text.Wrap
                }

                Text {
                    id: versionLabel
                    objectName: "headerVersion"
                    Layout.fillWidth: true
                    text: "Public beta · version " + root.consent.appVersion
                    textFormat: Text.PlainText
                    font: Theme.fonts.metaMono
                    color: Theme.ink2
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
        }

        Hairline {
            axis: Qt.Horizontal
            color: Theme.line
        }

        ScrollPanel {
            id: middle
            objectName: "consentMiddle"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: body ? body.implicitHeight : 0

            Binding on contentY {
                when: root.startsAtEnd
                value: Math.max(0, middle.contentHeight - middle.height)
                restoreMode: Binding.RestoreNone
            }

            ColumnLayout {
                width: middle.width
                spacing: Theme.space.xl

                // The padding of the scrolled column, inside the layout so
                // that its implicit height includes it.
                Item { Layout.preferredHeight: Theme.space.xxl - Theme.space.xl }

                Text {
                    objectName: "reasonLine"
                    visible: text.length > 0
                    Layout.fillWidth: true
                    Layout.leftMargin: Theme.space.xxl
                    Layout.rightMargin: Theme.space.xxl
                    text: root.consent.reasonLine
                    textFormat: Text.PlainText
                    font: Theme.fonts.body
                    color: Theme.ink2
                    wrapMode: Text.Wrap
                    lineHeightMode: Text.FixedHeight
                    lineHeight: bodyMetrics.height + 3
                }

                ColumnLayout {
                    objectName: "summary"
                    Layout.fillWidth: true
                    Layout.leftMargin: Theme.space.xxl
                    Layout.rightMargin: Theme.space.xxl
                    spacing: Theme.space.md

                    ConsentSummaryRow {
                        Layout.fillWidth: true
                        icon: "eye.trianglebadge.exclamationmark"
                        tint: Theme.amber
                        title: "A filter service running as root will see every connection"
                        body: "To filter traffic, Brackenfold installs a filter service that runs in the background "
                              + "with root privileges. Linux hands it every outbound connection this computer makes: "
                              + "which app, the destination host or IP address, the port, and how many bytes moved. "
                              + "It cannot read the contents of your connections — it sees who you connect to, never "
                              + "what is said."
                    }

                    ConsentSummaryRow {
                        Layout.fillWidth: true
                        icon: "internaldrive"
                        tint: Theme.accent
                        title: "Everything stays on this computer"
                        body: "Brackenfold makes no network connections of its own. There are no accounts, no "
                              + "servers, no analytics and no crash reporting. Your rules, a 30-day local connection "
                              + "history and a local diagnostics log are stored on this computer. Two things to know "
                              + "about them: Settings deletes the connection history (Delete history) and the "
                              + "diagnostics logs (Delete logs) whenever you choose, and all of these files live in "
                              + "/var/lib/brackenfold, where root and every member of the brackenfold group can read them."
                    }

                    ConsentSummaryRow {
                        Layout.fillWidth: true
                        icon: "testtube.2"
                        tint: Theme.violet
                        title: "This is beta software, free, and provided as is"
                        body: "Version 0.1.0 has been tested on one machine. A firewall that misbehaves can interrupt "
                              + "your network. Nothing is charged for it, and it comes with no warranty — the Beta "
                              + "Terms of Use say so in full."
                    }
                }

                ColumnLayout {
                    objectName: "documentLinks"
                    Layout.fillWidth: true
                    Layout.leftMargin: Theme.space.xxl
                    Layout.rightMargin: Theme.space.xxl
                    spacing: Theme.space.sm

                    MicroLabel {
                        text: "The full documents"
                        color: Theme.ink2
                    }

                    Repeater {
                        model: ["terms", "privacy"]

                        ConsentDocumentLink {
                            required property string modelData
                            objectName: "link." + modelData
                            Layout.fillWidth: true
                            title: root.consent.documentTitle(modelData)
                            versionLine: root.consent.versionLine(modelData)
                            missing: root.consent.documentMissing(modelData)
                            onClicked: root.documentOpened(modelData)
                        }
                    }
                }

                Hairline {
                    axis: Qt.Horizontal
                    color: Theme.line
                    Layout.leftMargin: Theme.space.xxl
                    Layout.rightMargin: Theme.space.xxl
                }

                ColumnLayout {
                    objectName: "acknowledgements"
                    Layout.fillWidth: true
                    Layout.leftMargin: Theme.space.xxl
                    Layout.rightMargin: Theme.space.xxl
                    spacing: Theme.space.md

                    ConsentCheckbox {
                        objectName: "acknowledgeExtension"
                        Layout.fillWidth: true
                        enabled: root.documentsPresent
                        checked: root.acknowledgedExtension
                        onToggled: root.extensionToggled(checked)
                        text: "I understand that Brackenfold installs a filter service that runs as root and is "
                              + "shown every outbound connection this computer makes."
                        accessibleName: "I understand that Brackenfold installs a filter service that runs as root "
                                        + "and is shown every outbound connection this computer makes"
                    }

                    ConsentCheckbox {
                        objectName: "acceptAgreements"
                        Layout.fillWidth: true
                        enabled: root.documentsPresent
                        checked: root.acceptedAgreements
                        onToggled: root.agreementsToggled(checked)
                        text: "I have read and accept the Beta Terms of Use and the Privacy Policy."
                        accessibleName: "I have read and accept the Beta Terms of Use and the Privacy Policy"
                    }

                    RowLayout {
                        objectName: "missingWarning"
                        visible: !root.documentsPresent
                        Layout.fillWidth: true
                        spacing: Theme.space.sm
                        Accessible.role: Accessible.AlertMessage
                        Accessible.name: warning.text

                        Symbol {
                            Layout.alignment: Qt.AlignTop
                            name: "exclamationmark.triangle.fill"
                            pointSize: 11
                            color: Theme.coral
                        }

                        Text {
                            id: warning
                            Layout.fillWidth: true
                            text: "This build is missing a document it is asking you to accept, so it cannot be "
                                  + "accepted. Please quit and report this build."
                            textFormat: Text.PlainText
                            font: Theme.fonts.micro
                            color: Theme.coral
                            wrapMode: Text.Wrap
                        }
                    }
                }

                Item { Layout.preferredHeight: Theme.space.xxl - Theme.space.xl }
            }
        }

        Hairline {
            axis: Qt.Horizontal
            color: Theme.line
        }

        RowLayout {
            id: footer
            objectName: "consentFooter"
            Layout.fillWidth: true
            Layout.leftMargin: Theme.space.xl
            Layout.rightMargin: Theme.space.xl
            Layout.topMargin: Theme.space.md
            Layout.bottomMargin: Theme.space.md
            spacing: Theme.space.md

            SecondaryCompactButton {
                objectName: "quitButton"
                Layout.minimumWidth: 130
                text: "Quit Brackenfold"
                Accessible.description: "Declines and quits. Nothing is installed and nothing is recorded."
                ToolTip.visible: hovered
                ToolTip.delay: 600
                ToolTip.text: "Decline and quit. No filter service is installed, and nothing is written down."
                hoverEnabled: true
                onClicked: root.quitClicked()
            }

            Item { Layout.fillWidth: true }

            FilledCompactButton {
                objectName: "agreeButton"
                Layout.minimumWidth: 130
                text: "Agree and continue"
                enabled: root.canContinue
                Accessible.description: root.canContinue ? "Records your agreement on this computer. Nothing is sent anywhere."
                                                         : "Tick both boxes above to continue."
                onClicked: root.agreeClicked()
            }
        }
    }

    FontMetrics {
        id: bodyMetrics
        font: Theme.fonts.body
    }
}
