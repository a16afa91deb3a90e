import QtQuick
import QtTest
import Brackenfold.Monitor

// The monitor from the keyboard alone: Tab reaches the group-by buttons, the
// status chips and every row in reading order, each with a role and a name;
// Space and Return press them; Up and Down walk the rows, Left and Right
// fold and unfold a block.
TestCase {
    id: testCase
    name: "MonitorKeyboard"
    when: windowShown
    visible: true
    width: 900
    height: 640

    QtObject {
        id: fakeFirewall
        property int status: 0
    }

    QtObject {
        id: fakeRules
        property bool extensionSynced: true
        property string notEnforcedDetail: ""
    }

    Component {
        id: screenComponent
        MonitorScreen {
            width: 900
            height: 640
            viewModel: liveFixture.viewModel
            firewall: fakeFirewall
            rules: fakeRules
        }
    }

    function flows(programs) {
        const list = []
        let id = 1
        for (const [name, endpoints] of programs) {
            for (let i = 0; i < endpoints; ++i) {
                list.push({ id: id, process: name, host: name + "-" + i + ".example.com", ip: "192.0.2." + (i + 1) })
                ++id
            }
        }
        return list
    }

    function make() {
        liveFixture.publish(flows([["curl", 2], ["wget", 2]]))
        const screen = createTemporaryObject(screenComponent, testCase)
        waitForRendering(screen)
        return screen
    }

    function cleanup() {
        liveFixture.viewModel.selectedID = ""
        liveFixture.viewModel.selectedAppID = ""
        liveFixture.publish([])
    }

    function focused() { return testCase.Window.activeFocusItem }

    // The toolbar holds a compact and a wide form: the one shown.
    function shownNamed(item, name) {
        if (!item.visible) return null
        if (item.objectName === name) return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = shownNamed(item.children[i], name)
            if (found) return found
        }
        return null
    }

    // The accessible names of the Tab stops from the first group-by button on.
    function tabStops(screen) {
        shownNamed(screen, "groupByCategory").forceActiveFocus(Qt.TabFocusReason)
        const first = focused()
        const names = []
        for (let step = 0; step < 40; ++step) {
            const item = focused()
            verify(item !== null, "Tab left every control")
            verify(item.Accessible.role !== Accessible.NoRole, "a Tab stop without a role after " + names)
            verify(item.Accessible.name.length > 0, "a Tab stop without a name after " + names)
            names.push(item.Accessible.name)
            keyClick(Qt.Key_Tab)
            if (focused() === first) return names
        }
        fail("Tab never came round: " + names)
    }

    function test_tab_reaches_the_bar_the_chips_and_every_row_in_order() {
        const names = tabStops(make())
        compare(names.slice(0, 2), ["Category", "Application"])
        const curl = names.indexOf("curl, 2 connections")
        const wget = names.indexOf("wget, 2 connections")
        verify(curl > 2 && wget > curl, "the rows follow the bar in order: " + names)
        compare(names[curl - 1], "Collapse curl")
        compare(names.slice(curl + 1, curl + 3), ["curl-0.example.com, port 443", "curl-1.example.com, port 443"])
    }

    function test_the_group_by_bar_and_the_chips_press_with_space_and_return() {
        const screen = make()
        shownNamed(screen, "groupByApplication").forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Return)
        compare(screen.groupBy, 1)
        shownNamed(screen, "chip.2").forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Space)
        compare(screen.filter, 2)
        shownNamed(screen, "chip.0").forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Enter)
        compare(screen.filter, 0)
    }

    function test_the_arrows_walk_the_rows_and_space_selects_one() {
        const screen = make()
        shownNamed(screen, "groupByApplication").forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Space)
        let step = 0
        while (focused().Accessible.name !== "curl, 2 connections" && step++ < 20) keyClick(Qt.Key_Tab)
        keyClick(Qt.Key_Space)
        verify(liveFixture.viewModel.selectedAppID.length > 0, "Space selects the application")
        verify(focused().Accessible.selected)

        keyClick(Qt.Key_Down)
        compare(focused().Accessible.name, "curl-0.example.com, port 443")
        keyClick(Qt.Key_Return)
        verify(liveFixture.viewModel.selectedID.length > 0, "Return selects the endpoint")
        keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Down)
        compare(focused().Accessible.name, "wget, 2 connections")
        keyClick(Qt.Key_Up)
        compare(focused().Accessible.name, "curl-1.example.com, port 443")
    }

    // The index of the list's row that holds `item`.
    function rowIndexOf(list, item) {
        while (item && item.parent !== list.contentItem) item = item.parent
        return item ? list.indexAt(item.x + 1, item.y + 1) : -1
    }

    // Scrolled far down and back, the rows at the top come back from the
    // pool or are made anew, out of order among the list's children; Tab
    // and Shift+Tab still take them in the list's order, row after row.
    function test_tab_follows_the_list_after_scrolling_away_and_back() {
        const programs = []
        for (let i = 0; i < 40; ++i) programs.push(["app" + String(i).padStart(2, "0"), 2])
        liveFixture.publish(flows(programs))
        const screen = createTemporaryObject(screenComponent, testCase)
        waitForRendering(screen)
        shownNamed(screen, "groupByApplication").forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Space)
        const list = findChild(screen, "monitorList")
        list.positionViewAtEnd()
        waitForRendering(screen)
        list.positionViewAtBeginning()
        waitForRendering(screen)

        let step = 0
        while (rowIndexOf(list, focused()) < 0 && step++ < 20) keyClick(Qt.Key_Tab)
        const visited = [rowIndexOf(list, focused())]
        for (let i = 0; i < 24; ++i) {
            keyClick(Qt.Key_Tab)
            visited.push(rowIndexOf(list, focused()))
        }
        compare(visited[0], 0)
        for (let i = 1; i < visited.length; ++i) {
            const gap = visited[i] - visited[i - 1]
            verify(gap === 0 || gap === 1, "Tab went from row " + visited[i - 1] + " to row " + visited[i] + ": " + visited)
        }

        // Back from the row reached, after another scroll away and back.
        const last = visited[visited.length - 1]
        shownNamed(screen, "groupByApplication").forceActiveFocus(Qt.TabFocusReason)
        list.positionViewAtEnd()
        waitForRendering(screen)
        list.positionViewAtBeginning()
        waitForRendering(screen)
        shownNamed(list.itemAtIndex(last), "rowKey").forceActiveFocus(Qt.TabFocusReason)
        const back = [last]
        while (back[back.length - 1] > 0 && back.length < 40) {
            keyClick(Qt.Key_Backtab)
            back.push(rowIndexOf(list, focused()))
            const gap = back[back.length - 2] - back[back.length - 1]
            verify(gap === 0 || gap === 1, "Shift+Tab went from row " + back[back.length - 2] + " to row "
                                           + back[back.length - 1] + ": " + back)
        }
        compare(back[back.length - 1], 0)
    }

    function test_left_folds_a_block_and_right_unfolds_it() {
        const screen = make()
        shownNamed(screen, "groupByApplication").forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Space)
        let step = 0
        while (focused().Accessible.name !== "wget, 2 connections" && step++ < 20) keyClick(Qt.Key_Tab)
        keyClick(Qt.Key_Left)
        tryVerify(function() { return findChild(screen, "monitorList").count === 4 }, 1000, "wget's endpoints fold away")
        keyClick(Qt.Key_Right)
        tryVerify(function() { return findChild(screen, "monitorList").count === 6 }, 1000, "and come back")
    }
}
