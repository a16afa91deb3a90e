import QtQuick
import QtTest
import Brackenfold.Design
import "probe.js" as Probe

TestCase {
    id: testCase
    name: "EmptyState"
    when: windowShown
    visible: true
    width: 800
    height: 600

    readonly property string longMessage: "Turn on the filter with the button in the top-right to see every connection "
        + "your apps make, in real time. This sentence goes on long enough to need several lines."

    Rectangle {
        anchors.fill: parent
        color: Theme.win
    }

    Component {
        id: emptyComponent
        EmptyState {
            width: 800
            height: 600
            icon: "bolt.shield"
            title: "Filter is off"
            message: testCase.longMessage
            accent: Theme.amber
        }
    }

    // The icons are committed; a build without them is broken.
    Symbol { id: iconProbe; name: "checkmark" }
    function requireIcons() { if (!iconProbe.known) fail("the symbol icons are missing from the build") }

    function init_data() { return Probe.appearances() }
    function cleanup() { Theme.dark = true }

    function texts(state) {
        var found = []
        var pending = [state.body]
        while (pending.length > 0) {
            var item = pending.pop()
            if (item.lineCount !== undefined && item.horizontalAlignment === Text.AlignHCenter) found.push(item)
            for (var i = 0; i < item.children.length; ++i) pending.push(item.children[i])
        }
        found.sort(function(a, b) { return a.mapToItem(state, 0, 0).y - b.mapToItem(state, 0, 0).y })
        return found
    }

    function test_long_message_wraps_in_a_centred_column() {
        var state = createTemporaryObject(emptyComponent, testCase)
        waitForRendering(state)
        var parts = texts(state)
        compare(parts.length, 2)
        var message = parts[1]
        verify(message.width <= 340)
        verify(message.lineCount > 1)
        verify(!message.truncated)
        var left = message.mapToItem(state, 0, 0).x
        fuzzyCompare(left + message.width / 2, 400, 1)
        // Short content sits in the middle of the visible height.
        fuzzyCompare(state.body.y + state.body.height / 2, 300, 1)
        // Title, then 6 pixels, then the message.
        var title = parts[0]
        fuzzyCompare(message.mapToItem(state, 0, 0).y - title.mapToItem(state, 0, 0).y - title.height, 6, 0.5)
    }

    function test_narrow_room_wraps_narrower_and_short_room_scrolls() {
        var state = createTemporaryObject(emptyComponent, testCase, { width: 260, height: 150 })
        waitForRendering(state)
        var message = texts(state)[1]
        verify(message.width <= 260 - 80)
        verify(state.contentHeight > state.height)
        compare(state.body.y, 0)
    }

    function test_unknown_symbol_leaves_the_circle_alone(data) {
        Theme.dark = data.dark
        var state = createTemporaryObject(emptyComponent, testCase, { icon: "no.such.symbol", accent: Theme.accent })
        waitForRendering(state)
        var symbol = findChild(state, "emptyStateSymbol")
        verify(!symbol.known)
        compare(symbol.implicitWidth, 0)
        var badge = symbol.parent
        compare(badge.width, 68)
        compare(badge.height, 68)
        var centre = Probe.pixel(testCase, testCase, badge, 34, 34)
        verify(Probe.near(centre, Probe.over(Theme.withOpacity(Theme.accent, 0.1), Theme.win)), Probe.text(centre))
    }

    function test_known_symbol_is_drawn_in_the_accent(data) {
        requireIcons()
        Theme.dark = data.dark
        var state = createTemporaryObject(emptyComponent, testCase)
        waitForRendering(state)
        var symbol = findChild(state, "emptyStateSymbol")
        verify(symbol.known)
        compare(symbol.width, 31)
        compare(symbol.parent.width, 68)
    }

    function test_empty_message_keeps_its_place() {
        var state = createTemporaryObject(emptyComponent, testCase, { message: "" })
        waitForRendering(state)
        var parts = texts(state)
        compare(parts.length, 2)
        verify(parts[1].visible)
        verify(parts[1].y > parts[0].y + parts[0].height)
    }

    function test_texts_show_literally() {
        var state = createTemporaryObject(emptyComponent, testCase, { title: "<b>x</b>", message: "%1 <i>y</i>" })
        waitForRendering(state)
        var parts = texts(state)
        compare(parts[0].textFormat, Text.PlainText)
        compare(parts[1].textFormat, Text.PlainText)
        compare(parts[0].text, "<b>x</b>")
        compare(parts[1].text, "%1 <i>y</i>")
    }
}
