import QtQuick
import QtQuick.Controls
import QtTest
import Brackenfold.Design
import Brackenfold.Monitor

TestCase {
    id: testCase
    name: "KpiStrip"
    when: windowShown
    visible: true
    width: 2000
    height: 300

    readonly property var four: [
        { name: "Live connections", value: "42", accent: undefined, help: "Open now.", spark: [1, 3, 2, 4], live: true },
        { name: "Blocked", value: "3", accent: Theme.coral, help: "Dropped.", spark: [0, 1, 1, 3], live: false },
        { name: "Apps", value: "6", accent: undefined, help: "Programs.", spark: [6, 6, 6], live: false },
        { name: "Received", value: "1.2 MB", accent: Theme.accent, help: "Bytes.", spark: [], live: true },
    ]

    Component {
        id: stripComponent
        KpiStrip {}
    }

    function make(properties) {
        var strip = createTemporaryObject(stripComponent, testCase, properties)
        waitForRendering(strip)
        return strip
    }

    function test_compact_cards_keep_their_width_and_scroll_sideways() {
        var strip = make({ kpis: testCase.four, size: BrackenfoldSize.Compact, width: 560 })
        var scroller = findChild(strip, "kpiScroller")
        verify(scroller.visible)
        for (var kpi of testCase.four) compare(findChild(strip, "kpi." + kpi.name).width, 176)
        compare(scroller.contentWidth, 4 * 176 + 3)
        compare(scroller.ScrollBar.horizontal.policy, ScrollBar.AlwaysOff)
    }

    function test_wider_cards_share_the_row_up_to_the_table_width_data() {
        return [{ tag: "regular", width: 800, size: BrackenfoldSize.Regular, row: 800 },
                { tag: "wide", width: 1200, size: BrackenfoldSize.Wide, row: 1200 },
                { tag: "past the table", width: 1900, size: BrackenfoldSize.Wide, row: 1600 }]
    }

    function test_wider_cards_share_the_row_up_to_the_table_width(data) {
        var strip = make({ kpis: testCase.four, size: data.size, width: data.width })
        compare(findChild(strip, "kpiRow").width, data.row)
        var expected = (data.row - 3) / 4
        var end = 0
        for (var kpi of testCase.four) {
            var card = findChild(strip, "kpi." + kpi.name)
            fuzzyCompare(card.width, expected, 1)
            compare(card.width, Math.round(card.width))
            end = card.x + card.width
        }
        compare(end, data.row)
    }

    function test_an_empty_list_shows_no_cards() {
        var strip = make({ kpis: [], size: BrackenfoldSize.Regular, width: 800 })
        compare(findChild(strip, "kpiRow").children.length, 1)
        verify(strip.height >= 1)
    }

    function test_the_colour_rules_data() {
        return [
            { tag: "accent", kpi: 1, value: "coral", spark: "coral", filled: true, dot: false },
            { tag: "accent and live", kpi: 3, value: "accent", spark: "accent", filled: true, dot: true },
            { tag: "live without accent", kpi: 0, value: "ink", spark: "ink3", filled: true, dot: true },
            { tag: "neither", kpi: 2, value: "ink", spark: "ink3", filled: false, dot: false },
        ]
    }

    function test_the_colour_rules(data) {
        var kpi = testCase.four[data.kpi]
        var card = findChild(make({ kpis: testCase.four, size: BrackenfoldSize.Wide, width: 1200 }), "kpi." + kpi.name)
        compare(String(findChild(card, "kpiValue").color), String(Theme[data.value]))
        compare(String(findChild(card, "kpiSpark").color), String(Theme[data.spark]))
        compare(findChild(card, "kpiSpark").fill, data.filled)
        compare(findChild(card, "liveDot").visible, data.dot)
    }

    function test_a_long_value_is_cut_and_its_tip_has_it_whole() {
        var cards = [{ name: "A very long caption for a card", value: "123456789012345678901234567890", accent: undefined,
                      help: "Help.", spark: [], live: false }]
        var card = findChild(make({ kpis: cards, size: BrackenfoldSize.Compact, width: 400 }),
                             "kpi.A very long caption for a card")
        var value = findChild(card, "kpiValue")
        verify(value.truncated)
        compare(value.lineCount, 1)
        compare(value.tip, "Help.\n123456789012345678901234567890")
        compare(findChild(card, "kpiName").tip, "Help.\nA very long caption for a card")
    }
}
