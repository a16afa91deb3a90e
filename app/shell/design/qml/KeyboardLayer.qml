import QtQuick

// Holds the keyboard inside a region drawn over the whole window (the consent
// screen, the tour's card): while `active`, Tab and Shift+Tab walk the
// region's own controls alone, round and round, and the first Tab from
// anywhere else lands on its first control. What lies beneath keeps its
// controls, but the keyboard never reaches them past the region, so no key
// acts on something hidden or dimmed.
Item {
    id: fence

    // The item whose controls the keyboard stays among; this one is usually
    // among its children.
    required property Item region
    property bool active: true

    function holds(item) {
        for (let up = item; up; up = up.parent) {
            if (up === fence.region)
                return true
        }
        return false
    }

    // The region's next control along the window's Tab order, `forward` or
    // back; a walk once round the window's chain at most.
    function step(forward) {
        const from = fence.Window.activeFocusItem
        let item = from && holds(from) ? from : fence.region
        for (let visited = 0; visited < 4096; ++visited) {
            item = item.nextItemInFocusChain(forward)
            if (!item || item === from)
                return
            if (holds(item) && item !== fence.region) {
                item.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
                return
            }
        }
    }

    Shortcut {
        sequence: "Tab"
        enabled: fence.active && fence.region.visible
        onActivated: fence.step(true)
    }

    Shortcut {
        // Shift+Tab comes as Backtab, which the shortcut takes too.
        sequence: "Shift+Tab"
        enabled: fence.active && fence.region.visible
        onActivated: fence.step(false)
    }
}
