import QtQuick
import QtQuick.Controls
import QtTest
import Brackenfold.Design
import "probe.js" as Probe

TestCase {
    id: testCase
    name: "Text"
    when: windowShown
    visible: true
    width: 500
    height: 400

    readonly property string longValue: "telemetry.eu-west-1.metrics.example-analytics.net"

    Rectangle {
        anchors.fill: parent
        color: Theme.win
    }

    Component { id: identifierComponent; IdentifierText { width: 150 } }
    Component { id: noWrapComponent; NoWrapText { font: Theme.fonts.body } }
    Component { id: referenceComponent; Text { font: Theme.fonts.metaMono; color: Theme.ink2 } }

    TextMetrics { id: metrics; font: Theme.fonts.metaMono; elideWidth: 150 }

    function test_tooltip_holds_the_full_wording() {
        var plain = createTemporaryObject(noWrapComponent, testCase, { text: "api.example.com" })
        compare(plain.tooltipText, "api.example.com")
        compare(plain.Accessible.name, "api.example.com")
        var helped = createTemporaryObject(noWrapComponent, testCase, { text: "api.example.com", help: "From TLS" })
        compare(helped.tooltipText, "From TLS\napi.example.com")
        var empty = createTemporaryObject(noWrapComponent, testCase, { text: "api.example.com", help: "" })
        compare(empty.tooltipText, "\napi.example.com")
        var cut = createTemporaryObject(noWrapComponent, testCase, { text: longValue, width: 60 })
        verify(cut.truncated)
        compare(cut.tooltipText, longValue)
        compare(cut.lineCount, 1)
    }

    function test_outside_text_is_never_markup_or_a_placeholder_data() {
        return [{ tag: "markup", value: "<b>x</b>", markup: true }, { tag: "placeholder", value: "%1 of %2", markup: false },
                { tag: "entity", value: "&amp; <i>y</i>", markup: true }]
    }

    function test_outside_text_is_never_markup_or_a_placeholder(data) {
        var shown = createTemporaryObject(noWrapComponent, testCase, { text: data.value })
        var literal = createTemporaryObject(referenceComponent, testCase,
                                            { text: data.value, textFormat: Text.PlainText, font: Theme.fonts.body })
        var styled = createTemporaryObject(referenceComponent, testCase,
                                           { text: data.value, textFormat: Text.RichText, font: Theme.fonts.body })
        compare(shown.text, data.value)
        compare(shown.implicitWidth, literal.implicitWidth)
        if (data.markup) verify(shown.implicitWidth > styled.implicitWidth)
        var identifier = createTemporaryObject(identifierComponent, testCase, { value: data.value, width: 400 })
        compare(identifier.tooltipText, data.value)
    }

    function test_tooltip_shows_outside_text_as_written_data() {
        return test_outside_text_is_never_markup_or_a_placeholder_data()
    }

    // Every attached tooltip is the style's one shared instance: hovered, it
    // shows the wording with its markup as characters.
    function test_tooltip_shows_outside_text_as_written(data) {
        var shown = createTemporaryObject(noWrapComponent, testCase, { text: data.value, x: 10, y: 300 })
        mouseMove(shown, 5, shown.height / 2)
        var tip = shown.ToolTip.toolTip
        tryVerify(function() { return tip.opened })
        compare(tip.contentItem.text, data.value)
        compare(tip.contentItem.textFormat, Text.PlainText)
        var literal = createTemporaryObject(referenceComponent, testCase,
                                            { text: data.value, textFormat: Text.PlainText, font: tip.font })
        compare(tip.contentItem.contentWidth, literal.implicitWidth)
    }

    function test_identifier_cut_positions_data() {
        return [
            { tag: "head", mode: Text.ElideLeft },
            { tag: "middle", mode: Text.ElideMiddle },
            { tag: "tail", mode: Text.ElideRight },
        ]
    }

    // What is drawn is the value cut where the mode says, nothing else.
    function test_identifier_cut_positions(data) {
        var identifier = createTemporaryObject(identifierComponent, testCase,
                                               { value: longValue, mode: data.mode, x: 10, y: 10 })
        metrics.text = longValue
        metrics.elide = data.mode
        var expected = metrics.elidedText
        verify(expected.indexOf("…") >= 0)
        var reference = createTemporaryObject(referenceComponent, testCase,
                                              { text: expected, x: 10, y: 60, width: 150, height: identifier.height,
                                                verticalAlignment: Text.AlignVCenter })
        waitForRendering(identifier)
        var image = grabImage(testCase)
        for (var x = 10; x < 160; ++x) {
            for (var y = 10; y < 10 + identifier.height; ++y) {
                if (!Qt.colorEqual(image.pixel(x, y), image.pixel(x, y + 50)))
                    fail("differs from '" + expected + "' at " + (x - 10) + "," + (y - 10))
            }
        }
        compare(identifier.tooltipText, longValue)
        compare(identifier.Accessible.name, longValue)
    }

    function test_identifier_defaults_and_help() {
        var identifier = createTemporaryObject(identifierComponent, testCase, { value: "10.0.0.1" })
        compare(identifier.mode, Text.ElideMiddle)
        compare(identifier.color, Theme.ink2)
        compare(identifier.font.family, Theme.fonts.metaMono.family)
        verify(!identifier.selectable)
        var helped = createTemporaryObject(identifierComponent, testCase, { value: "10.0.0.1", help: "Local" })
        compare(helped.tooltipText, "Local\n10.0.0.1")
    }

    function test_selectable_identifier_copies_the_whole_value() {
        var fixed = createTemporaryObject(identifierComponent, testCase, { value: longValue, x: 10, y: 200 })
        mouseDrag(fixed, 2, fixed.height / 2, 100, 0)
        verify(findChild(fixed, "identifierSelector") === null || !findChild(fixed, "identifierSelector").active)

        var selectable = createTemporaryObject(identifierComponent, testCase,
                                               { value: longValue, selectable: true, x: 10, y: 250 })
        mouseDoubleClickSequence(selectable, 20, selectable.height / 2)
        var field = findChild(selectable, "identifierField")
        verify(field !== null)
        tryVerify(function() { return field.activeFocus })
        field.selectAll()
        compare(field.selectedText, longValue)
    }
}
