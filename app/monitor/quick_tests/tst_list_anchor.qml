import QtQuick
import QtTest
import Brackenfold.Monitor

// Rows stay under the pointer: a snapshot that lists a new program above
// the one the pointer rests on, or takes one away, leaves that row where
// the user sees it, so the next click lands on it.
TestCase {
    id: testCase
    name: "ListAnchor"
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

    // Each program with this many endpoints.
    function flows(programs) {
        const list = []
        let id = 1
        for (const [name, endpoints] of programs) {
            for (let i = 0; i < endpoints; ++i) {
                list.push({ id: id, process: name, host: name + "-" + i + ".example.com",
                            ip: "192.0.2." + (i + 1) })
                ++id
            }
        }
        return list
    }

    function applicationRow(list, name) {
        const rows = list.contentItem.children
        for (let i = 0; i < rows.length; ++i) {
            const row = rows[i]
            if (row.visible && row.kind === 1 && row.model && row.model.name === name)
                return row
        }
        return null
    }

    function cleanup() {
        liveFixture.publish([])
    }

    // Longer than the view, so it can scroll to keep a row in place.
    readonly property var programs: ["curl", "dig", "ftp", "git", "host", "nc", "ping", "rsync", "ssh", "wget"]
                                    .map(name => [name, 3])

    function test_a_program_listed_above_leaves_the_row_under_the_pointer_in_place() {
        liveFixture.publish(flows(programs))
        const screen = createTemporaryObject(screenComponent, testCase)
        waitForRendering(screen)
        const list = findChild(screen, "monitorList")
        verify(list)
        const dig = applicationRow(list, "dig")
        verify(dig, "dig is listed")
        const before = dig.mapToItem(list, 0, 0).y
        mouseMove(list, 200, before + dig.height / 2)

        // aria2c sorts before them all and brings four rows of its own.
        liveFixture.publish(flows([["aria2c", 3]].concat(programs)))
        waitForRendering(screen)
        const aria = applicationRow(list, "aria2c")
        verify(aria, "aria2c is listed")
        verify(aria.y < dig.y, "aria2c is listed above dig")
        compare(applicationRow(list, "dig"), dig)
        fuzzyCompare(dig.mapToItem(list, 0, 0).y, before, 0.5)

        // And back when it goes.
        liveFixture.publish(flows(programs))
        waitForRendering(screen)
        fuzzyCompare(applicationRow(list, "dig").mapToItem(list, 0, 0).y, before, 0.5)
    }

    // The list scrolled by the wheel, so that rows lie above the view, and a
    // change wholly above it: the row the pointer rests on, or the selected
    // row with the pointer elsewhere, keeps its place to the pixel. Qt's list
    // already keeps rows in place here; holding the row must not move it again.
    function test_a_change_above_the_scrolled_view_leaves_the_held_row_in_place_data() {
        const longer = programs.concat(["tar", "telnet", "traceroute", "unzip", "whois", "xz", "zip"]
                                       .map(name => [name, 3]))
        const held = [["pointer", false], ["selection", true]]
        const changes = [
            // Two programs sorted before the rows in view, eight rows of their own.
            ["two programs listed above", [["aria2c", 3], ["bash", 3]].concat(longer)],
            // Three programs, twelve rows, gone from above.
            ["three programs gone from above", longer.filter(([name]) => !["curl", "dig", "ftp"].includes(name))],
            // One endpoint row more under a program above.
            ["one endpoint added above", longer.map(([name, n]) => [name, name === "dig" ? n + 1 : n])]
        ]
        const rows = []
        for (const [how, selects] of held)
            for (const [what, after] of changes)
                rows.push({ tag: what + ", " + how, before: longer, after: after, selects: selects })
        return rows
    }

    function test_a_change_above_the_scrolled_view_leaves_the_held_row_in_place(data) {
        liveFixture.publish(flows(data.before))
        // Shorter than the test's window, so the pointer can rest below it.
        const screen = createTemporaryObject(screenComponent, testCase, { height: 560 })
        waitForRendering(screen)
        const list = findChild(screen, "monitorList")
        verify(list)
        const aim = Qt.point(200, list.height / 2)
        // Scrolled by the wheel until every program the changes touch is above the view.
        for (let notch = 0; notch < 40 && list.contentY - list.originY < 20 * 34; ++notch)
            mouseWheel(list, aim.x, aim.y, 0, -120)
        waitForRendering(screen)
        const gone = applicationRow(list, "ftp")
        verify(!gone || gone.y + gone.height < list.contentY, "the changed programs lie above the view")

        const row = list.itemAt(aim.x + list.contentX, aim.y + list.contentY)
        verify(row && row.model, "a row lies under the aim")
        const kind = row.kind
        const rowId = row.model.rowId
        const before = row.mapToItem(list, 0, 0).y
        if (data.selects) {
            if (kind === 1)
                liveFixture.viewModel.selectedAppID = row.model.appId
            else
                liveFixture.viewModel.selectedID = row.model.flowId
            mouseMove(testCase, aim.x, testCase.height - 10)
        } else {
            mouseMove(list, aim.x, aim.y)
        }

        liveFixture.publish(flows(data.after))
        waitForRendering(screen)
        const moved = shownRow(list, kind, rowId)
        verify(moved, "the held row is still shown")
        fuzzyCompare(moved.mapToItem(list, 0, 0).y, before, 0.5)
        liveFixture.viewModel.selectedAppID = ""
        liveFixture.viewModel.selectedID = ""
    }

    function shownRow(list, kind, rowId) {
        const rows = list.contentItem.children
        for (let i = 0; i < rows.length; ++i) {
            const row = rows[i]
            if (row.visible && row.kind === kind && row.model && row.model.rowId === rowId)
                return row
        }
        return null
    }
}
