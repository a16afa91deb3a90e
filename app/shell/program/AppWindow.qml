import QtQuick
import QtQuick.Controls
import Brackenfold.Alerts
import Brackenfold.Consent
import Brackenfold.Diagnostics
import Brackenfold.History
import Brackenfold.Inspector
import Brackenfold.Map
import Brackenfold.Monitor
import Brackenfold.Report
import Brackenfold.Rules
import Brackenfold.Settings
import Brackenfold.Design
import Brackenfold.Tour
import Brackenfold.Window

// The window "main": the window manager's own frame around the content,
// and the app's one menu command of its own. Everything it shows comes
// from the app's services; the firewall is this window's own.
ApplicationWindow {
    id: window

    required property AppServices services

    title: "Brackenfold"
    width: 1180
    height: 726 + menuBar.height
    minimumWidth: BrackenfoldLayout.minWindowWidth
    minimumHeight: BrackenfoldLayout.minWindowHeight + menuBar.height
    color: Theme.win

    menuBar: AppMenuBar {
        canCheckForUpdates: window.services.updater.canCheckForUpdates
        onAboutRequested: about.open()
        onUpdateCheckRequested: window.services.updater.checkForUpdates()
        onQuitRequested: Qt.quit()
    }

    // Under the tour, the consent screen and any modal popup, assistive
    // technologies find nothing of the window's content; it is drawn as ever.
    UnderModalLayers {
        id: beneathLayers
        anchors.fill: parent
        covered: window.services.tour.isPresented || window.services.consent.presented
    }

    MainWindow {
        id: main
        parent: beneathLayers
        anchors.fill: parent
        firewall: window.services.firewall
        rules: window.services.rules
        review: window.services.review
        // Section index to screen: 0 Report, 1 Monitor, 2 Map, 3 Rules,
        // 4 Alerts, 5 History, 6 Settings.
        screens: ({ 0: reportScreen, 1: monitorScreen, 2: mapScreen, 3: rulesScreen, 4: alertsScreen,
                    5: historyScreen, 6: settingsScreen })
        inspectorContent: inspector
        escapeTakenAbove: window.services.tour.isPresented || window.services.consent.presented
        // Under the consent screen nothing of the window is seen, reached by
        // the keyboard or told to assistive technologies.
        visible: !window.services.consent.presented
    }

    Component {
        id: reportScreen

        ReportCardScreen {
            report: window.services.reportCard
        }
    }

    Component {
        id: monitorScreen

        MonitorScreen {
            viewModel: window.services.monitor
            firewall: window.services.firewall
            rules: window.services.rules
            searchText: main.searchText
        }
    }

    Component {
        id: inspector

        InspectorPanel {
            model: InspectorModel {
                viewModel: window.services.monitor
                siteBlocking: window.services.settings.proxy ? window.services.settings.proxy.enabled : false
            }
        }
    }

    Component {
        id: mapScreen

        MapScreen {
            model: window.services.map
            firewall: window.services.firewall
        }
    }

    Component {
        id: rulesScreen

        RulesScreen {
            store: window.services.ruleStore
        }
    }

    Component {
        id: settingsScreen

        SettingsScreen {
            settings: window.services.settings
            firewall: window.services.firewall
            diagnosticsPane: Component {
                DiagnosticsPane {
                    model: window.services.diagnostics
                }
            }
        }
    }

    Component {
        id: historyScreen

        HistoryScreen {
            model: window.services.history
        }
    }

    Component {
        id: alertsScreen

        AlertsScreen {
            alerts: window.services.alerts
            review: window.services.review
            rules: window.services.rules
            firewall: window.services.firewall
        }
    }

    // The guided tour over the whole window; it asks for the section of each stop.
    SpotlightTourOverlay {
        anchors.fill: parent
        z: 900
        tour: window.services.tour
        section: main.section
        holdsKeyboard: !window.services.consent.presented
        onSectionRequested: (chosen) => main.section = chosen
    }

    // Until the user agrees, the consent screen covers everything the window
    // shows; a fresh one, with both boxes clear, each time it is asked for.
    Loader {
        objectName: "consentOverlay"
        anchors.fill: parent
        z: 1000
        active: window.services.consent.presented
        sourceComponent: ConsentView {
            consent: window.services.consent
            onQuitRequested: Qt.quit()
        }
    }

    Connections {
        target: window.services.updater

        function onAnswered() {
            updateAnswer.open()
        }
    }

    Notice {
        id: about
        objectName: "aboutNotice"
        title: "About Brackenfold"
        message: "Brackenfold\nVersion " + Qt.application.version
    }

    Notice {
        id: updateAnswer
        objectName: "updateNotice"
        title: "Check for Updates"
        message: window.services.updater.lastAnswer
    }
}
