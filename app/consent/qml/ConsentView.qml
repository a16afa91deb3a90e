import QtQuick
import Brackenfold.Consent
import Brackenfold.Design

// The agreement the app needs before it installs or watches anything. It
// covers whatever is under it; the host removes it once the model no longer
// asks. Checkbox states live here, so opening a document keeps them.
Rectangle {
    id: root

    // The consent model: its prompt, documents and accept().
    required property QtObject consent
    property bool acknowledgedExtension: false
    property bool acceptedAgreements: false
    // The raw value of the document open in the reader; empty on the card.
    property string reading: ""
    property bool animated: true
    // The card opens scrolled to the acknowledgements (for their screenshots).
    property bool startsAtAcknowledgements: false

    // The document on show stays while the reader fades out.
    property string shownDocument: ""
    // Each document opens at its top, whatever was read before.
    onReadingChanged: {
        if (reading.length === 0) return
        shownDocument = reading
        reader.showFromTop()
    }

    readonly property bool canContinue: acknowledgedExtension && acceptedAgreements && consent.documentsPresent

    // The user declined; the host quits the app. Nothing is recorded.
    signal quitRequested()

    color: Theme.desk
    // Keys typed while it shows are not for the window underneath.
    Component.onCompleted: forceActiveFocus()

    function agree() {
        if (canContinue) consent.accept(acknowledgedExtension, acceptedAgreements)
    }

    // Nor a key: Tab walks the screen's own controls alone.
    KeyboardLayer {
        region: root
    }

    // Nothing under the screen takes a click, a hover or the wheel.
    MouseArea {
        anchors.fill: parent
        Accessible.ignored: true
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        onWheel: (wheel) => wheel.accepted = true
    }

    // One binding for Escape, so the gate's Quit and the reader's Back can
    // never both be armed.
    Shortcut {
        sequence: "Escape"
        onActivated: root.reading.length > 0 ? root.reading = "" : root.quitRequested()
    }

    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: root.reading.length === 0 && root.canContinue
        onActivated: root.agree()
    }


    PanelShadow {
        anchors.fill: parent
        panel: Qt.rect(card.x, card.y, card.width, card.height)
        cornerRadius: Theme.radius.xl
        opacity: card.opacity
        visible: card.visible
    }

    ConsentGateCard {
        id: card
        objectName: "gateCard"
        anchors.centerIn: parent
        width: Math.max(0, Math.min(620, root.width - 2 * Theme.space.xl))
        height: Math.max(0, Math.min(640, root.height - 2 * Theme.space.xl, implicitHeight))
        consent: root.consent
        canContinue: root.canContinue
        startsAtEnd: root.startsAtAcknowledgements
        acknowledgedExtension: root.acknowledgedExtension
        acceptedAgreements: root.acceptedAgreements
        onExtensionToggled: (on) => root.acknowledgedExtension = on
        onAgreementsToggled: (on) => root.acceptedAgreements = on
        enabled: root.reading.length === 0
        opacity: enabled ? 1 : 0
        visible: opacity > 0
        onQuitClicked: root.quitRequested()
        onAgreeClicked: root.agree()
        onDocumentOpened: (kind) => root.reading = kind

        Behavior on opacity {
            enabled: root.animated
            NumberAnimation { duration: 180; easing.type: Easing.InOutQuad }
        }
    }

    PanelShadow {
        anchors.fill: parent
        panel: Qt.rect(reader.x, reader.y, reader.width, reader.height)
        cornerRadius: Theme.radius.xl
        opacity: reader.opacity
        visible: reader.visible
    }

    ConsentDocumentReader {
        id: reader
        objectName: "reader"
        anchors.centerIn: parent
        width: Math.max(0, Math.min(820, root.width - 2 * Theme.space.xl))
        height: Math.max(0, Math.min(760, root.height - 2 * Theme.space.xl))
        consent: root.consent
        kind: root.shownDocument
        enabled: root.reading.length > 0
        opacity: enabled ? 1 : 0
        visible: opacity > 0
        onBackClicked: root.reading = ""

        Behavior on opacity {
            enabled: root.animated
            NumberAnimation { duration: 180; easing.type: Easing.InOutQuad }
        }
    }
}
