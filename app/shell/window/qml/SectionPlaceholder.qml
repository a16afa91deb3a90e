import QtQuick
import QtQuick.Layouts
import Brackenfold.Design

// What a section shows until its screen is built: its symbol and name and,
// on the sections whose screens carry it, the warning that the rules are
// saved but not enforced yet, over the top.
ColumnLayout {
    property var look: ({ label: "", symbol: "", showsNotEnforced: false })
    // The rule summary; the warning shows only while its last write failed.
    property QtObject rules: null

    spacing: 0

    NotEnforcedBanner {
        objectName: "notEnforcedBanner"
        store: look.showsNotEnforced ? rules : null
    }

    EmptyState {
        Layout.fillWidth: true
        Layout.fillHeight: true
        icon: look.symbol
        title: look.label
        message: "Nothing to show here yet."
    }
}
