import QtQuick
import Brackenfold.Shell

// What a section shows until its screen is built: its symbol and name.
EmptyState {
    property var look: ({ label: "", symbol: "" })

    icon: look.symbol
    title: look.label
    message: "Nothing to show here yet."
}
