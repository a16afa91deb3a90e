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
}
