import QtQuick
import QtQuick.Controls
import Brackenfold.Design

// A text that stays on one line: cut with an ellipsis where `mode` says,
// never squeezed or shrunk, its full wording always in the tooltip (under
// `help` when given, even empty) and read out by assistive technologies.
// Shown as plain text, so markup and placeholders in outside data show as
// they are.
Text {
    id: root

    property int mode: Text.ElideRight
    // Absent unless set; an empty text counts as present.
    property var help: undefined
    // What the tooltip and assistive technologies give in full; set it when
    // the text shown is shorter than the value it stands for.
    property string wording: text
    readonly property string tooltipText: SingleLine.tooltip(wording, help)
    readonly property bool hovered: hover.hovered

    textFormat: Text.PlainText
    wrapMode: Text.NoWrap
    maximumLineCount: 1
    elide: mode
    fontSizeMode: Text.FixedSize
    verticalAlignment: Text.AlignVCenter
    Accessible.role: Accessible.StaticText
    Accessible.name: wording

    HoverHandler {
        id: hover
    }

    ToolTip.visible: hover.hovered && tooltipText.length > 0
    ToolTip.text: tooltipText
    ToolTip.delay: 600
}
