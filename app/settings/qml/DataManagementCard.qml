import QtQuick
import QtQuick.Layouts
import Brackenfold.Design
import Brackenfold.Settings

// Erasing the history and the diagnostics logs. Each button only opens its
// confirmation; confirming it is the one way to the model's erase.
ColumnLayout {
    id: card

    required property SettingsModel model
    // Whether the filter runs now; read again when a confirmation is accepted.
    required property bool filterRunning

    spacing: Theme.space.sm

    SettingsRow {
        objectName: "historyRow"
        Layout.fillWidth: true
        heading: "Connection history"
        detail: SettingsRules.historyRowDetail(card.filterRunning)
        buttonText: "Delete history"
        busy: card.model.clearingHistory
        buttonEnabled: card.filterRunning && !card.model.clearingHistory
        message: card.model.historyMessage
        onActivated: card.model.confirmingHistory = true
    }

    Rectangle {
        Layout.fillWidth: true
        Layout.topMargin: Theme.space.xs
        Layout.bottomMargin: Theme.space.xs
        implicitHeight: 1
        color: Theme.line
    }

    SettingsRow {
        objectName: "logsRow"
        Layout.fillWidth: true
        heading: "Diagnostics logs"
        detail: "Delete the current and earlier log files for both the app and the filter service."
        buttonText: "Delete logs"
        busy: card.model.clearingLogs
        buttonEnabled: !card.model.clearingLogs
        message: card.model.logsMessage
        onActivated: card.model.confirmingLogs = true
    }

    Confirmation {
        objectName: "historyConfirmation"
        showing: card.model.confirmingHistory
        title: "Delete all connection history?"
        message: "This erases every recorded connection kept on this computer and can’t be undone. It does not "
                 + "change your rules."
        actionText: "Delete history"
        onAccepted: card.model.confirmHistoryClear(card.filterRunning)
        onDismissed: card.model.confirmingHistory = false
    }

    Confirmation {
        objectName: "logsConfirmation"
        showing: card.model.confirmingLogs
        title: "Delete the diagnostics logs?"
        message: "This removes the current log and the earlier file it keeps, for both the app and the filter "
                 + "service. It can’t be undone. Brackenfold keeps recording afterwards."
        actionText: "Delete logs"
        onAccepted: card.model.confirmLogsDeletion()
        onDismissed: card.model.confirmingLogs = false
    }
}
