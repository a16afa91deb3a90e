import QtQuick
import Brackenfold.Settings

// Naming connections that show only an address: the switch follows the
// system's registration of the naming helper, read again when the card appears.
SwitchCard {
    id: card

    required property QtObject namer

    heading: "Name HTTPS connections"
    explanation: "Runs a small on-device helper that reads the server name (SNI) each app sends in the clear at the "
                 + "start of a TLS connection, so connections that show as a bare IP get a name. It only watches — "
                 + "it never sits in your connections, decrypts anything, or leaves your computer. QUIC/HTTP-3 "
                 + "connections stay unnamed (their name is encrypted)."
    on: namer.enabled
    status: SettingsRules.namingStatus(namer.needsApproval, namer.lastError)
    onSwitched: (wanted) => wanted ? namer.enable() : namer.disable()
    Component.onCompleted: namer.refresh()
}
