import QtQuick
import Brackenfold.Design

// A list of rows that are read rather than pressed, taken from the keyboard
// as desktop lists are: Tab stops once, on the current row; Up, Down, Home,
// End, Page Up and Page Down move it and scroll it into view. Each row says
// its role and a name that reads its content, and draws a FocusRing while it
// has the keyboard. A row's own buttons, listed in its `rowActions`, are no
// stops of their own (those of the rows out of reach would scatter the Tab
// order): Tab goes on from the current row to them and from the last one
// out of the list, and Shift+Tab back from them to the row. Coming back into
// the list, Shift+Tab stops at the row; a stop in the list's footer says
// `Keys.onBacktabPressed: list.returnToRow()`, or the chain, which goes
// round the list itself, would pass over the rows.
ListView {
    id: list

    activeFocusOnTab: true
    keyNavigationEnabled: false
    // Each row draws its own ring: the list's highlight would trail the
    // row's width through a resize.
    highlight: Item { visible: false }
    highlightFollowsCurrentItem: false
    Accessible.role: Accessible.List

    ReadingOrder {
        target: list.contentItem
    }

    // The current row, then those of its buttons that can be pressed.
    function stops() {
        if (!currentItem) return []
        const actions = currentItem.rowActions ?? []
        return [currentItem].concat(actions.filter(item => item && item.visible && item.enabled))
    }

    function returnToRow() {
        currentItem?.forceActiveFocus(Qt.BacktabFocusReason)
    }

    function moveTo(index) {
        if (count === 0) return
        currentIndex = Math.max(0, Math.min(count - 1, index))
        positionViewAtIndex(currentIndex, ListView.Contain)
    }

    // As many rows of the current one's height as the view shows, less one
    // kept in sight.
    function pageStep() {
        const row = currentItem ? Math.max(1, currentItem.height) : height
        return Math.max(1, Math.floor(height / row) - 1)
    }

    // Leaving from a row's button, the list would hand the keyboard back to
    // that button on the way in: it goes to the row again. Arriving at a
    // current row the user has scrolled away from would pull the view back
    // to it: the first row in view takes its place.
    onActiveFocusChanged: {
        if (!activeFocus && currentItem) currentItem.focus = true
        if (!activeFocus || count === 0) return
        const row = currentItem
        if (row && row.y + row.height > contentY && row.y < contentY + height) return
        const top = headerItem ? Math.max(contentY, headerItem.y + headerItem.height) : contentY
        const first = indexAt(width / 2, top + 1)
        moveTo(first >= 0 ? first : currentIndex)
    }

    Keys.onPressed: (event) => {
        const moves = {
            [Qt.Key_Up]: () => currentIndex - 1,
            [Qt.Key_Down]: () => currentIndex + 1,
            [Qt.Key_Home]: () => 0,
            [Qt.Key_End]: () => count - 1,
            [Qt.Key_PageUp]: () => currentIndex - pageStep(),
            [Qt.Key_PageDown]: () => currentIndex + pageStep()
        }
        if (moves[event.key] !== undefined) {
            event.accepted = true
            moveTo(moves[event.key]())
            return
        }
        const forward = event.key === Qt.Key_Tab
        if (!forward && event.key !== Qt.Key_Backtab) return
        const steps = stops()
        const focused = list.Window.activeFocusItem
        const at = steps.indexOf(focused)
        if (at < 0) return
        // Past the row's stops, the window's chain goes on from where the
        // keyboard is (no other row holds a stop), not from the list, which
        // comes before its header.
        const next = at + (forward ? 1 : -1)
        const target = next >= 0 && next < steps.length ? steps[next] : focused.nextItemInFocusChain(forward)
        event.accepted = true
        target?.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
    }
}
