import QtQuick
import QtTest
import Brackenfold.Design
import Brackenfold.Monitor

TestCase {
    id: testCase
    name: "CategoryHeader"
    when: windowShown
    visible: true
    width: 800
    height: 100

    Component {
        id: headerComponent
        CategoryHeader {
            width: 700
            label: "Developer tools"
            appCount: 2
        }
    }

    SignalSpy {
        id: toggleSpy
        signalName: "toggled"
    }

    function make(properties) {
        var header = createTemporaryObject(headerComponent, testCase, properties || {})
        toggleSpy.clear()
        toggleSpy.target = header
        waitForRendering(header)
        return header
    }

    function test_a_click_anywhere_toggles_the_section_data() {
        return [{ tag: "name", at: "sectionName" }, { tag: "count", at: "sectionCount" }, { tag: "empty end", at: "" }]
    }

    function test_a_click_anywhere_toggles_the_section(data) {
        var header = make()
        if (data.at.length > 0) {
            var part = findChild(header, data.at)
            mouseClick(part, part.width / 2, part.height / 2)
        } else {
            mouseClick(header, header.width - 8, header.height / 2)
        }
        compare(toggleSpy.count, 1)
    }

    function test_the_count_reads_data() {
        return [{ tag: "0", count: 0, text: "0 processes" }, { tag: "1", count: 1, text: "1 process" },
                { tag: "2", count: 2, text: "2 processes" }, { tag: "1500", count: 1500, text: "1500 processes" }]
    }

    function test_the_count_reads(data) {
        compare(findChild(make({ appCount: data.count }), "sectionCount").text, data.text)
    }

    function test_the_name_is_in_capitals_but_named_as_stored() {
        var header = make({ label: "Developer tools" })
        var name = findChild(header, "sectionName")
        compare(name.text, "DEVELOPER TOOLS")
        compare(name.tip, "Developer tools")
        compare(name.Accessible.name, "Developer tools")
    }

    function test_the_chevron_points_right_when_collapsed_and_down_when_open() {
        var header = make({ collapsed: true })
        compare(findChild(header, "sectionChevron").rotation, 0)
        header.collapsed = false
        compare(findChild(header, "sectionChevron").rotation, 90)
    }

    function test_a_long_name_is_cut_while_the_count_stays_whole() {
        var header = make({ width: 260, label: "A category with a name far too long for the bar", appCount: 12 })
        verify(findChild(header, "sectionName").truncated)
        var count = findChild(header, "sectionCount")
        verify(!count.truncated)
        verify(count.width >= count.implicitWidth - 0.5, count.width)
        verify(count.mapToItem(header, count.width, 0).x <= header.width - 16 + 0.5)
    }

    function test_a_text_with_markup_shows_literally() {
        var name = findChild(make({ label: "<b>x</b>" }), "sectionName")
        compare(name.textFormat, Text.PlainText)
        compare(name.text, "<B>X</B>")
    }
}
