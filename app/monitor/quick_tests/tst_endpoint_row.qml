import QtQuick
import QtQuick.Controls
import QtTest
import Brackenfold.Design
import Brackenfold.Monitor
import "../../shell/design/quick_tests/probe.js" as Probe

TestCase {
    id: testCase
    name: "EndpointRow"
    when: windowShown
    visible: true
    width: 1000
    height: 200

    // The rows are drawn on the window colour, as in the app.
    Rectangle {
        anchors.fill: parent
        color: Theme.win
    }

    Component {
        id: rowComponent
        EndpointRow {
            width: 900
            title: "api.example.net"
            port: 443
            ip: "192.0.2.7"
            rawIP: "192.0.2.7"
            proto: "TCP"
            geo: "DE"
            bytesDown: "12.5 KB"
        }
    }

    Component {
        id: plainText
        Text {
            textFormat: Text.PlainText
            font: Theme.fonts.monoHost
        }
    }

    SignalSpy {
        id: selectSpy
        signalName: "selectRequested"
    }

    function make(properties) {
        var row = createTemporaryObject(rowComponent, testCase, properties || {})
        selectSpy.clear()
        selectSpy.target = row
        waitForRendering(row)
        return row
    }

    function shown(row, name) {
        var item = findChild(row, name)
        return item !== null && item.visible && item.width > 0
    }

    function test_a_click_anywhere_on_the_row_selects_it_data() {
        return [{ tag: "title", part: "endpointTitle" }, { tag: "bytes", part: "endpointBytes" },
                { tag: "blocked pill", part: "blockedTag" }, { tag: "status", part: "statusMark" }]
    }

    function test_a_click_anywhere_on_the_row_selects_it(data) {
        var row = make({ tag: "Blocked", status: FlowStatus.Deny })
        var part = findChild(row, data.part)
        mouseClick(part, part.width / 2, part.height / 2)
        compare(selectSpy.count, 1)
        // The empty stretch between the host line and the protocol too.
        var proto = findChild(row, "endpointProto")
        mouseClick(row, proto.mapToItem(row, 0, 0).x - 10, row.height / 2)
        compare(selectSpy.count, 2)
    }

    function test_the_width_classes_keep_what_they_should_data() {
        return [
            { tag: "compact", size: BrackenfoldSize.Compact, tertiary: false },
            { tag: "regular", size: BrackenfoldSize.Regular, tertiary: true },
            { tag: "wide", size: BrackenfoldSize.Wide, tertiary: true },
        ]
    }

    function test_the_width_classes_keep_what_they_should(data) {
        var row = make({ size: data.size, count: 3, endpointTag: "Analytics", tag: "Blocked", status: FlowStatus.Deny })
        for (var kept of ["statusMark", "endpointTitle", "endpointPort", "mergePill", "blockedTag"]) {
            verify(shown(row, kept), kept)
        }
        for (var part of ["endpointProto", "endpointGeo", "endpointBytes", "endpointAddress", "catalogTag"]) {
            compare(shown(row, part), data.tertiary, part)
        }
    }

    function test_an_endpoint_known_only_by_its_address_shows_it_once() {
        var row = make({ title: "192.0.2.7" })
        verify(!shown(row, "endpointAddress"))
    }

    function test_absent_tags_show_no_pill_even_after_a_row_had_them() {
        var row = make({ tag: "Blocked", endpointTag: "Telemetry", status: FlowStatus.Deny })
        verify(shown(row, "blockedTag"))
        verify(shown(row, "catalogTag"))
        row.tag = undefined
        row.endpointTag = undefined
        verify(!shown(row, "blockedTag"))
        verify(!shown(row, "catalogTag"))
    }

    function test_port_zero_shows_no_port_and_a_count_of_one_no_pill() {
        var row = make({ port: 0, count: 1 })
        verify(!shown(row, "endpointPort"))
        verify(!shown(row, "mergePill"))
        row.port = 443
        compare(findChild(row, "endpointPort").text, ":443")
    }

    function test_numbers_are_plain_digits() {
        var row = make({ port: 65535, count: 12000 })
        compare(findChild(row, "endpointPort").text, ":65535")
        compare(findChild(row, "mergePill").tip(), "12000 connections to this endpoint")
    }

    function test_the_address_help_names_the_reported_nat64_address() {
        var row = make({ ip: "192.0.2.33", rawIP: "64:ff9b::c000:221" })
        compare(findChild(row, "endpointAddress").tip(),
                "Remote address. Your network reported 64:ff9b::c000:221, a NAT64 address carrying this IPv4 destination.\n192.0.2.33")
        row.rawIP = "192.0.2.33"
        compare(findChild(row, "endpointAddress").tip(), "Remote address\n192.0.2.33")
        row.rawIP = ""
        compare(findChild(row, "endpointAddress").tip(), "Remote address\n192.0.2.33")
    }

    function test_the_pointer_on_a_part_shows_its_tip_in_the_row_tooltip() {
        var row = make({ count: 2 })
        var pill = findChild(row, "mergePill")
        var tips = findChild(row, "rowTooltip")
        mouseMove(pill, pill.width - 4, pill.height / 2)
        tryCompare(tips, "shown", "2 connections to this endpoint")
        // Through the one shared tooltip, placed over the part.
        tryCompare(tips.ToolTip, "visible", true)
        compare(tips.ToolTip.toolTip.text, "2 connections to this endpoint")
        compare(tips.mapToItem(row, 0, 0).x, pill.mapToItem(row, 0, 0).x)
        var bytes = findChild(row, "endpointBytes")
        mouseMove(bytes, bytes.width / 2, bytes.height / 2)
        tryCompare(tips, "shown", "Received on this endpoint")
        mouseMove(testCase, testCase.width - 2, testCase.height - 2)
        tryCompare(tips, "shown", "")
        tryCompare(tips.ToolTip, "visible", false)
    }

    function test_selection_takes_the_colours_of_the_state_data() {
        var rows = []
        for (var look of Probe.appearances()) {
            rows.push({ tag: look.tag + " deny", dark: look.dark, status: FlowStatus.Deny, fill: "coralDim", bar: "coral" })
            rows.push({ tag: look.tag + " allow", dark: look.dark, status: FlowStatus.Allow, fill: "tealDim", bar: "teal" })
            rows.push({ tag: look.tag + " pending", dark: look.dark, status: FlowStatus.Pending, fill: "tealDim", bar: "teal" })
            rows.push({ tag: look.tag + " closed", dark: look.dark, status: FlowStatus.Closed, fill: "tealDim", bar: "teal" })
        }
        return rows
    }

    function test_selection_takes_the_colours_of_the_state(data) {
        Theme.dark = data.dark
        var row = make({ status: data.status, selected: true, x: 0, y: 0 })
        mouseMove(testCase, testCase.width - 2, testCase.height - 2)
        waitForRendering(row)
        var image = grabImage(testCase)
        var bar = Probe.pixelIn(image, testCase, row, 1, 3)
        verify(Probe.near(bar, Theme[data.bar], 3), Probe.text(bar))
        var under = Probe.over(Theme[data.fill], Theme.win)
        var fill = Probe.pixelIn(image, testCase, row, 14, row.height - 3)
        verify(Probe.near(fill, under, 3), Probe.text(fill) + " vs " + Probe.text(under))
        row.selected = false
        waitForRendering(row)
        verify(!findChild(row, "selectionBar").visible)
        Theme.dark = true
    }

    function test_telemetry_is_coral_and_other_tags_neutral_data() {
        return [
            { tag: "Telemetry", text: "Telemetry", colour: "coral", bg: "coralDim" },
            { tag: "telemetry", text: "telemetry", colour: "ink2", bg: "panel2" },
            { tag: "Analytics", text: "Analytics", colour: "ink2", bg: "panel2" },
        ]
    }

    function test_telemetry_is_coral_and_other_tags_neutral(data) {
        var row = make({ endpointTag: data.text })
        var pill = findChild(row, "catalogTag")
        compare(String(pill.color), String(Theme[data.colour]))
        compare(String(pill.bg), String(Theme[data.bg]))
    }

    function test_the_title_keeps_its_room_while_the_address_gives_way() {
        var row = make({ title: "telemetry-collector.eu-west.example.com", ip: "198.51.100.250", count: 4, width: 700 })
        var title = findChild(row, "endpointTitle")
        compare(title.width, title.implicitWidth)
        verify(!title.truncated)
        verify(shown(row, "endpointAddress"))
        verify(findChild(row, "endpointAddress").truncated)
        row.width = 520
        waitForRendering(row)
        verify(title.truncated)
        verify(!shown(row, "endpointAddress"))
        verify(shown(row, "mergePill"))
    }

    function test_a_text_with_markup_shows_literally() {
        var row = make({ title: "<b>evil</b>&amp;<img src=x>", tag: "<i>x</i>" })
        var title = findChild(row, "endpointTitle")
        compare(title.textFormat, Text.PlainText)
        var reference = createTemporaryObject(plainText, testCase, { text: "<b>evil</b>&amp;<img src=x>" })
        compare(title.implicitWidth, reference.implicitWidth)
        compare(findChild(row, "blockedTag").text, "<i>x</i>")
    }
}
