import QtQuick
import QtQuick.Controls.Basic as Basic

// The one tooltip every attached ToolTip shows. Tooltips carry outside data
// (process names, error messages), so their text is plain: markup in it
// shows as the characters it is. Everything else is the Basic tooltip's.
Basic.ToolTip {
    id: control

    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        wrapMode: Text.Wrap
        color: control.palette.toolTipText
    }
}
