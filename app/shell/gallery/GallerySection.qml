import QtQuick
import QtQuick.Layouts
import Brackenfold.Design

// One titled group of the gallery.
ColumnLayout {
    id: section

    property string title
    property var note: undefined
    default property alias body: holder.data

    Layout.fillWidth: true
    spacing: Theme.space.sm

    SectionHeader {
        Layout.fillWidth: true
        title: section.title
        trailing: section.note
    }

    Hairline {
        axis: Qt.Horizontal
        color: Theme.line
    }

    ColumnLayout {
        id: holder
        Layout.fillWidth: true
        spacing: Theme.space.sm
    }
}
