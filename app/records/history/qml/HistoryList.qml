import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brackenfold.Design

// The rows read so far, built only as they scroll into view and reused, and
// at the end the button that loads older ones while there are more. The
// keyboard reads the rows one by one, then goes on to that button.
RowList {
    id: root

    // The HistoryModel.
    required property var history
    property int size: BrackenfoldSize.Regular

    clip: true
    boundsBehavior: Flickable.StopAtBounds
    reuseItems: true
    Accessible.name: "Connections"
    model: root.history.rows
    ScrollBar.vertical: ScrollBar {}

    delegate: HistoryRow {
        required app
        required monogram
        required tintIndex
        required signingId
        required endpoint
        required proto
        required geoFlag
        required geoName
        required blocked
        required bytesDown
        required bytesUp
        required time
        required iconIdentity
        width: ListView.view.width
        size: root.size
    }

    footer: Item {
        width: root.width
        implicitHeight: (older.visible ? older.implicitHeight + 2 * Theme.space.md : 0) + Theme.space.xxl

        StyledButton {
            id: older
            objectName: "historyLoadOlder"
            visible: root.history.hasOlder
            enabled: root.history.canLoadOlder
            anchors.horizontalCenter: parent.horizontalCenter
            y: Theme.space.md
            text: root.history.loadOlderText
            font: Theme.fonts.body
            labelColor: Theme.ink2
            // Room for the progress mark before the words while a read runs.
            leftPadding: spinner.visible ? spinner.width + 6 : 0
            onClicked: root.history.loadMore()
            Keys.onBacktabPressed: root.returnToRow()

            BusyIndicator {
                id: spinner
                objectName: "historyLoadingOlder"
                anchors.verticalCenter: parent.verticalCenter
                width: 14
                height: 14
                padding: 0
                visible: root.history.loading
                running: visible
            }
        }
    }
}
