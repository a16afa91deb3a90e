import QtQuick
import QtTest
import Brackenfold.Design
import Brackenfold.Monitor
import "../../shell/design/quick_tests/probe.js" as Probe

TestCase {
    id: testCase
    name: "AppGroupRow"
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
        AppGroupRow {
            width: 900
            name: "Firefox"
            monogram: "F"
            tint: Theme.coral
            signer: "org.mozilla.firefox"
            bundleId: "org.mozilla.firefox"
            isRecognized: true
            appDescription: "Web browser"
            connections: 7
            downTotal: "1.2 MB"
            upTotal: "84.0 KB"
        }
    }

    SignalSpy {
        id: selectSpy
        signalName: "selectRequested"
    }

    SignalSpy {
        id: collapseSpy
        signalName: "collapseToggled"
    }

    function make(properties) {
        var row = createTemporaryObject(rowComponent, testCase, properties || {})
        selectSpy.clear()
        selectSpy.target = row
        collapseSpy.clear()
        collapseSpy.target = row
        waitForRendering(row)
        return row
    }

    function shown(row, name) {
        var item = findChild(row, name)
        return item !== null && item.visible && item.width > 0
    }

    function test_a_click_on_the_identity_selects_and_the_chevron_only_collapses() {
        var row = make()
        var name = findChild(row, "appName")
        mouseClick(name, 4, name.height / 2)
        compare(selectSpy.count, 1)
        compare(collapseSpy.count, 0)
        // The identity's empty stretch selects too.
        var identity = findChild(row, "identity")
        mouseClick(identity, identity.width - 4, identity.height / 2)
        compare(selectSpy.count, 2)

        var chevron = findChild(row, "collapseButton")
        mouseClick(chevron, chevron.width / 2, chevron.height / 2)
        compare(collapseSpy.count, 1)
        compare(selectSpy.count, 2)

        var totals = findChild(row, "appTotals")
        mouseClick(totals, totals.width / 2, totals.height / 2)
        compare(selectSpy.count, 2)
        compare(collapseSpy.count, 1)
    }

    function test_the_chevron_points_down_while_open_and_says_what_a_click_does() {
        var row = make({ collapsed: false })
        var chevron = findChild(row, "collapseButton")
        compare(chevron.tip, "Collapse")
        compare(chevron.children[0].rotation, 90)
        row.collapsed = true
        compare(chevron.tip, "Expand")
        compare(chevron.children[0].rotation, 0)
    }

    function test_the_width_classes_keep_what_they_should_data() {
        return [
            { tag: "compact", size: BrackenfoldSize.Compact, description: false, totals: false, count: false },
            { tag: "regular", size: BrackenfoldSize.Regular, description: true, totals: true, count: false },
            { tag: "wide", size: BrackenfoldSize.Wide, description: true, totals: true, count: true },
        ]
    }

    function test_the_width_classes_keep_what_they_should(data) {
        var row = make({ size: data.size, width: data.size === BrackenfoldSize.Compact ? 560 : 900 })
        compare(shown(row, "appDescription"), data.description)
        compare(shown(row, "appTotals"), data.totals)
        compare(shown(row, "countBadge"), data.count)
        verify(shown(row, "appName"))
        verify(shown(row, "signer"))
    }

    function test_the_connection_count_reads_data() {
        return [{ tag: "0", count: 0, text: "0 connections" }, { tag: "1", count: 1, text: "1 connection" },
                { tag: "2", count: 2, text: "2 connections" }, { tag: "12000", count: 12000, text: "12000 connections" }]
    }

    function test_the_connection_count_reads(data) {
        var row = make({ size: BrackenfoldSize.Wide, connections: data.count })
        compare(findChild(row, "countBadge").text, data.text)
    }

    function test_the_decision_badge_follows_the_rule_data() {
        return [
            { tag: "none", decision: undefined, shown: false },
            { tag: "allowed", decision: true, shown: true, text: "Allowed", tint: "teal", dim: "tealDim" },
            { tag: "denied", decision: false, shown: true, text: "Denied", tint: "coral", dim: "coralDim" },
        ]
    }

    function test_the_decision_badge_follows_the_rule(data) {
        var row = make({ decision: data.decision, decisionBadgeHelp: "You have a rule." })
        var badge = findChild(row, "decisionBadge")
        compare(badge.visible, data.shown)
        if (!data.shown) return
        compare(badge.text, data.text)
        compare(String(badge.tint), String(Theme[data.tint]))
        compare(String(badge.dim), String(Theme[data.dim]))
        compare(badge.tip, "You have a rule.")
    }

    function test_the_name_explains_where_it_comes_from_data() {
        return [
            { tag: "catalog, checked", props: { identityVerified: true },
              help: "Name from Brackenfold's offline catalog, matched on the identifier org.mozilla.firefox. Its executable matches the checksum its package recorded, which supports that identity." },
            { tag: "catalog, unchecked", props: { identityVerified: false },
              help: "Name from Brackenfold's offline catalog, matched on the identifier org.mozilla.firefox. The identifier comes from the program's app id, package or path; nothing vouches for it further." },
            { tag: "not recognised", props: { isRecognized: false },
              help: "Name derived from the program's identity: its app id, its package or its file. Brackenfold has no catalog entry for this program." },
            { tag: "a note wins", props: { isRecognized: false, identityNote: "Claims to be Firefox; the package disagrees." },
              help: "Claims to be Firefox; the package disagrees." },
            { tag: "an empty note still wins", props: { identityNote: "" }, help: "" },
        ]
    }

    function test_the_name_explains_where_it_comes_from(data) {
        var row = make(data.props)
        compare(findChild(row, "appName").tip(), data.help + "\nFirefox")
    }

    function test_a_long_name_is_cut_before_the_totals_lose_a_character() {
        var row = make({ width: 640, name: "An application with a very long name that cannot possibly fit in this row at all",
                         roleLine: "Helper", decision: false })
        var totals = findChild(row, "appTotals")
        verify(totals.width >= totals.implicitWidth - 0.5, totals.width)
        verify(!totals.truncated)
        verify(findChild(row, "appName").truncated)
        verify(shown(row, "decisionBadge"))
        verify(findChild(row, "decisionBadge").width >= findChild(row, "decisionBadge").implicitWidth - 0.5)
    }

    function test_selection_draws_the_accent_tint() {
        var row = make({ selected: true, x: 0, y: 0 })
        mouseMove(testCase, testCase.width - 2, testCase.height - 2)
        waitForRendering(row)
        var pixel = Probe.pixel(testCase, testCase, row, 2, 2)
        var expected = Probe.over(Theme.accentDim, Theme.win)
        verify(Probe.near(pixel, expected, 3), Probe.text(pixel))
    }

    function test_rows_are_as_tall_with_badges_as_without() {
        var plain = make({ size: BrackenfoldSize.Compact, roleLine: "", decision: undefined })
        var height = plain.implicitHeight
        var badged = make({ size: BrackenfoldSize.Wide, roleLine: "Helper", decision: false })
        compare(badged.implicitHeight, height)
    }

    function test_absent_optional_texts_show_nothing() {
        var row = make({ roleLine: "Helper", appDescription: "Web browser" })
        verify(shown(row, "roleBadge"))
        verify(shown(row, "appDescription"))
        row.roleLine = undefined
        row.appDescription = undefined
        verify(!shown(row, "roleBadge"))
        verify(!shown(row, "appDescription"))
    }

    function test_an_unsigned_program_says_it_has_no_identity() {
        var row = make({ signer: "", bundleId: "", isRecognized: false })
        compare(findChild(row, "signerValue").text, "No identity")
    }

    function test_a_text_with_markup_shows_literally() {
        var row = make({ name: "<b>x</b>", appDescription: "<i>y</i>", signer: "<u>z</u>" })
        for (var name of ["appName", "appDescription", "signerValue"]) {
            compare(findChild(row, name).textFormat, Text.PlainText, name)
        }
        compare(findChild(row, "appName").text, "<b>x</b>")
    }
}
