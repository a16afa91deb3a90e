import QtQuick
import QtQuick.Layouts
import Brackenfold.Design

// How long the history is kept: one sentence, no controls.
Text {
    required property string sentence

    Layout.fillWidth: true
    text: sentence
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    font: Theme.fonts.micro
    color: Theme.ink2
}
