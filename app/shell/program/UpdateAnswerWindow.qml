import QtQuick
import QtQuick.Window
import Brackenfold.Design
import Brackenfold.Window

// The answer to "Check for Updates…" asked from the tray while the main
// window is closed: a small window of its own, drawn as the notice over the
// main window is.
Window {
    id: answer

    required property AppServices services

    title: "Check for Updates"
    flags: Qt.Dialog
    width: 400
    height: body.implicitHeight + 2 * Theme.space.xl
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height
    color: Theme.panel

    NoticeBody {
        id: body
        x: Theme.space.xl
        y: Theme.space.xl
        width: answer.width - 2 * Theme.space.xl
        title: "Check for Updates"
        message: answer.services.updater.lastAnswer
        onAcknowledged: answer.close()
    }
}
