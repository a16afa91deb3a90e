import QtQuick
import QtQuick.Layouts
import Brackenfold.Design
import Brackenfold.Settings

// The Settings section: the header with its pane picker over either the data
// pane (a scrolling column of cards) or the diagnostics pane. Each visit is
// a new screen with a new model, so no outcome line or open confirmation
// outlives leaving the section. While the tour points at one of the two
// anchored cards, the data pane scrolls it into the middle.
Item {
    id: screen

    required property SettingsServices settings
    // The window's filter controller; null while there is none.
    property QtObject firewall: null
    // What the diagnostics pane shows; given by the window.
    property Component diagnosticsPane: null
    // 0 "Data & privacy", 1 "Diagnostics".
    property int pane: 0
    // False draws every change at once (renderings at a fixed time).
    property bool animated: true
    readonly property SettingsModel model: settings.createModel()
    readonly property bool filterRunning: firewall !== null && firewall.enforcing
    // Beside a demonstration the parts that act on this computer's real
    // connections stay as they are.
    readonly property bool demonstration: firewall !== null && firewall.status === FirewallStatus.Demonstration
    readonly property string demonstrationReason: "Not part of the demonstration: this acts on your computer’s real "
                                                  + "connections, which the demonstration leaves alone."

    Component.onDestruction: model.destroy()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        SettingsHeader {
            objectName: "settingsHeader"
            Layout.fillWidth: true
            pane: screen.pane
            onPanePicked: (picked) => screen.pane = picked
        }

        Loader {
            objectName: "settingsPane"
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: screen.pane === 0 ? dataPane : screen.diagnosticsPane ?? diagnosticsMissing
        }
    }

    // Only where no window hands in the diagnostics pane (a view test).
    Component {
        id: diagnosticsMissing

        EmptyState {
            icon: "doc.text.magnifyingglass"
            title: "Diagnostics"
            message: "The diagnostics log is not available here."
        }
    }

    Component {
        id: dataPane

        ScrollPanel {
            id: scroll
            objectName: "dataPane"
            axes: Qt.Vertical

            function scrollToTourTarget() {
                // Also called once the screen is on its way out.
                const tour = screen.settings ? screen.settings.tour : null
                if (!tour || !tour.isPresented)
                    return
                const anchor = tour.current.anchor
                const card = anchor === "settings.siteBlocking" ? siteBlocking
                           : anchor === "settings.httpsNaming" ? httpsNaming : null
                if (card === null)
                    return
                const centred = column.y + card.y + card.height / 2 - scroll.height / 2
                const target = Math.max(0, Math.min(scroll.contentHeight - scroll.height, centred))
                if (!screen.animated) {
                    scroll.contentY = target
                    return
                }
                tourScroll.to = target
                tourScroll.restart()
            }

            NumberAnimation {
                id: tourScroll
                target: scroll
                property: "contentY"
                duration: 300
                easing.type: Easing.InOutQuad
            }

            Connections {
                target: screen.settings.tour

                function onIndexChanged() { scroll.scrollToTourTarget() }
                function onPresentedChanged() { scroll.scrollToTourTarget() }
            }
            Component.onCompleted: Qt.callLater(scroll.scrollToTourTarget)

            Item {
                width: scroll.width
                height: column.implicitHeight + 2 * Theme.space.lg

                ColumnLayout {
                    id: column
                    x: Theme.space.xl
                    y: Theme.space.lg
                    width: Math.min(760, scroll.width) - 2 * Theme.space.xl
                    spacing: Theme.space.lg

                    SettingsCard {
                        objectName: "appearanceCard"
                        Layout.fillWidth: true
                        title: "Appearance"
                        icon: "circle.lefthalf.filled"
                        AppearanceCard {
                            Layout.fillWidth: true
                            appearance: screen.settings.appearance
                        }
                    }

                    SettingsCard {
                        objectName: "guidedTourCard"
                        Layout.fillWidth: true
                        title: "Guided tour"
                        icon: "sparkles"
                        GuidedTourCard {
                            Layout.fillWidth: true
                            tour: screen.settings.tour
                        }
                    }

                    SettingsCard {
                        objectName: "updatesCard"
                        Layout.fillWidth: true
                        title: "Updates"
                        icon: "arrow.down.circle"
                        UpdatesCard {
                            Layout.fillWidth: true
                            updater: screen.settings.updater
                            sentence: screen.settings.updatesSentence
                        }
                    }

                    SettingsCard {
                        objectName: "dataManagementCard"
                        Layout.fillWidth: true
                        title: "Data management"
                        icon: "trash"
                        DataManagementCard {
                            Layout.fillWidth: true
                            model: screen.model
                            filterRunning: screen.filterRunning
                        }
                    }

                    SettingsCard {
                        id: siteBlocking
                        objectName: "siteBlockingCard"
                        Layout.fillWidth: true
                        title: "Site blocking in browsers"
                        icon: "hand.raised"
                        TourAnchor.name: "settings.siteBlocking"
                        SiteBlockingCard {
                            Layout.fillWidth: true
                            proxy: screen.settings.proxy
                            available: !screen.demonstration
                            unavailableReason: screen.demonstrationReason
                        }
                    }

                    SettingsCard {
                        id: httpsNaming
                        objectName: "httpsNamingCard"
                        Layout.fillWidth: true
                        title: "HTTPS naming"
                        icon: "tag"
                        TourAnchor.name: "settings.httpsNaming"
                        HttpsNamingCard {
                            Layout.fillWidth: true
                            namer: screen.settings.namer
                            available: !screen.demonstration
                            unavailableReason: screen.demonstrationReason
                        }
                    }

                    SettingsCard {
                        objectName: "retentionCard"
                        Layout.fillWidth: true
                        title: "Retention"
                        icon: "externaldrive"
                        RetentionCard {
                            sentence: screen.model.retentionSentence
                        }
                    }

                    Text {
                        objectName: "versionFooter"
                        Layout.fillWidth: true
                        Layout.leftMargin: Theme.space.xs
                        Layout.rightMargin: Theme.space.xs
                        text: screen.settings.versionLine
                        textFormat: Text.PlainText
                        font: Theme.fonts.micro
                        color: Theme.ink2
                    }
                }
            }
        }
    }
}
