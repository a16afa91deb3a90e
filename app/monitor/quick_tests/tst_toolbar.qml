import QtQuick
import QtTest
import Brackenfold.Design
import Brackenfold.Monitor

TestCase {
    id: testCase
    name: "MonitorToolbar"
    when: windowShown
    visible: true
    width: 1200
    height: 200

    Component {
        id: toolbarComponent
        MonitorToolbar {
            width: 1100
            appCount: 6
            connectionCount: 42
            blockedCount: 0
        }
    }

    function make(properties) {
        var toolbar = createTemporaryObject(toolbarComponent, testCase, properties || {})
        waitForRendering(toolbar)
        return toolbar
    }

    // The layout on screen holds its own copy of the controls.
    function visibleNamed(toolbar, name) {
        var found = null
        function walk(item) {
            for (var i = 0; i < item.children.length && !found; ++i) {
                var child = item.children[i]
                if (!child.visible) continue
                if (child.objectName === name) found = child
                else walk(child)
            }
        }
        walk(toolbar)
        return found
    }

    function click(toolbar, name) {
        var item = visibleNamed(toolbar, name)
        verify(item !== null, name)
        mouseClick(item, item.width / 2, item.height / 2)
    }

    function test_chips_set_the_filter_data() {
        return [{ tag: "regular", size: BrackenfoldSize.Regular }, { tag: "compact", size: BrackenfoldSize.Compact }]
    }

    function test_chips_set_the_filter(data) {
        var toolbar = make({ size: data.size, width: data.size === BrackenfoldSize.Compact ? 560 : 1100 })
        compare(toolbar.filter, 0)
        click(toolbar, "chip.2")
        compare(toolbar.filter, 2)
        click(toolbar, "chip.1")
        compare(toolbar.filter, 1)
        // The active chip never switches itself off.
        click(toolbar, "chip.1")
        compare(toolbar.filter, 1)
        click(toolbar, "chip.0")
        compare(toolbar.filter, 0)
    }

    function test_group_by_buttons_set_the_grouping() {
        var toolbar = make()
        compare(toolbar.groupBy, 0)
        click(toolbar, "groupByApplication")
        compare(toolbar.groupBy, 1)
        click(toolbar, "groupByApplication")
        compare(toolbar.groupBy, 1)
        click(toolbar, "groupByCategory")
        compare(toolbar.groupBy, 0)
        verify(visibleNamed(toolbar, "groupByCategory").active)
        verify(!visibleNamed(toolbar, "groupByApplication").active)
    }

    function test_the_blocked_chip_carries_its_number_data() {
        return [{ tag: "none", count: 0, text: "Blocked" }, { tag: "one", count: 1, text: "Blocked · 1" },
                { tag: "many", count: 12345, text: "Blocked · 12345" }]
    }

    function test_the_blocked_chip_carries_its_number(data) {
        var toolbar = make({ blockedCount: data.count })
        compare(visibleNamed(toolbar, "chip.2").text, data.text)
        compare(visibleNamed(toolbar, "chip.0").text, "All")
        compare(visibleNamed(toolbar, "chip.1").text, "Allowed")
    }

    function test_the_active_blocked_chip_is_coral_and_the_others_neutral() {
        var toolbar = make({ filter: 2 })
        var blocked = visibleNamed(toolbar, "chip.2")
        compare(String(blocked.labelColor), String(Theme.coral))
        compare(String(blocked.restFill), String(Theme.coralDim))
        var all = visibleNamed(toolbar, "chip.0")
        compare(String(all.labelColor), String(Theme.ink2))
        compare(all.restFill.a, 0)
        compare(String(all.outline), String(Theme.line2))
        toolbar.filter = 0
        compare(String(all.labelColor), String(Theme.ink))
        compare(String(all.restFill), String(Theme.panel2))
    }

    function test_compact_drops_the_group_by_words_data() {
        return [
            { tag: "compact", size: BrackenfoldSize.Compact, width: 560, words: false },
            { tag: "regular", size: BrackenfoldSize.Regular, width: 800, words: true },
            { tag: "wide", size: BrackenfoldSize.Wide, width: 1100, words: true },
        ]
    }

    function test_compact_drops_the_group_by_words(data) {
        var toolbar = make({ size: data.size, width: data.width })
        compare(visibleNamed(toolbar, "groupByLabel") !== null, data.words)
        compare(visibleNamed(toolbar, "countsSeparator") !== null, data.words)
        verify(visibleNamed(toolbar, "countsLine") !== null)
    }

    function test_the_chips_sit_at_the_trailing_edge() {
        var toolbar = make({ size: BrackenfoldSize.Wide, width: 1100 })
        var last = visibleNamed(toolbar, "chip.2")
        fuzzyCompare(last.mapToItem(toolbar, last.width, 0).x, toolbar.width, 0.5)
    }

    function test_the_counts_line_keeps_its_words_for_every_number_data() {
        return [{ tag: "zero", apps: 0, connections: 0 }, { tag: "one", apps: 1, connections: 1 },
                { tag: "large", apps: 1234, connections: 98765 }]
    }

    function test_the_counts_line_keeps_its_words_for_every_number(data) {
        var toolbar = make({ appCount: data.apps, connectionCount: data.connections })
        var line = visibleNamed(toolbar, "countsLine")
        compare(line.text.replace(/<[^>]*>/g, ""),
                String(data.apps) + " apps · " + String(data.connections) + " connections in the last minute")
    }

    function test_the_counts_line_says_when_the_filter_last_reported() {
        var toolbar = make({ appCount: 2, connectionCount: 4, lastReportedAt: "14:03" })
        var line = visibleNamed(toolbar, "countsLine")
        compare(line.text.replace(/<[^>]*>/g, ""), "2 apps · 4 connections, last reported at 14:03")
        toolbar.lastReportedAt = ""
        compare(line.text.replace(/<[^>]*>/g, ""), "2 apps · 4 connections in the last minute")
    }
}
