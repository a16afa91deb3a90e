import QtQuick
import Brackenfold.Settings

// Site blocking in browsers. The switch shows whether the proxy really runs,
// as the controller finds it when the card appears, not a stored wish.
SwitchCard {
    id: card

    required property QtObject proxy

    heading: "Enforce your block rules in browsers"
    explanation: "Linux reports connections without their site name, so the filter matches every program by its "
                 + "address: your rules on a site or domain reach browsers only through this, and no other program. "
                 + "Turn this on and Brackenfold relays your browsers’ connections just far enough to read the site name "
                 + "each one sends in the clear (SNI), then drops the connection when it matches a site you blocked "
                 + "— for both HTTPS and QUIC/HTTP-3. It reads only the site name: it never decrypts, never records "
                 + "page contents, and never leaves your computer. It runs only while this is on. It knows a "
                 + "browser by the program it runs, wherever that is started from: a browser installed from a "
                 + "package, Flatpak or Snap, and an exact copy of a packaged one. A browser you unpacked "
                 + "yourself, or a changed copy, is not looked at."
    on: proxy.enabled
    status: SettingsRules.siteBlockingStatus(proxy.needsApproval, proxy.lastError)
    onSwitched: (wanted) => wanted ? proxy.enable() : proxy.disable()
    Component.onCompleted: proxy.refresh()
}
