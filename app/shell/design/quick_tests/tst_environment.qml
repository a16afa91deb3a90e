import QtQuick
import QtQuick.Layouts
import QtTest
import Brackenfold.Design

TestCase {
    id: testCase
    name: "Environment"
    when: windowShown
    visible: true
    width: 1000
    height: 400

    Component {
        id: treeComponent
        Item {
            property alias middle: middle
            property alias leaf: leaf
            property alias other: other
            Item {
                id: middle
                Item {
                    id: leaf
                    readonly property int size: Environment.brackenfoldSize
                    readonly property real envWidth: Environment.brackenfoldWidth
                }
            }
            Item {
                id: other
                Environment.brackenfoldSize: BrackenfoldSize.Wide
                Environment.brackenfoldWidth: 1200
            }
        }
    }

    Component {
        id: readerComponent
        WidthReader {
            id: reader
            property alias probe: probe
            property alias inner: inner
            RowLayout {
                width: reader.width
                Item {
                    id: probe
                    Layout.fillWidth: true
                    readonly property int size: Environment.brackenfoldSize
                    readonly property real envWidth: Environment.brackenfoldWidth
                }
                WidthReader {
                    id: inner
                    Layout.preferredWidth: 300
                    Item {
                        id: innerProbe
                        readonly property int size: Environment.brackenfoldSize
                    }
                    property alias probe: innerProbe
                }
            }
        }
    }

    Component {
        id: gateComponent
        ColumnLayout {
            property alias tertiary: tertiary
            property alias ancillary: ancillary
            property alias after: after
            spacing: 0
            Rectangle { id: before; implicitHeight: 10; implicitWidth: 10; Environment.detail: Detail.Secondary }
            Rectangle { id: tertiary; implicitHeight: 10; implicitWidth: 10; Environment.detail: Detail.Tertiary }
            Rectangle { id: ancillary; implicitHeight: 10; implicitWidth: 10; Environment.detail: Detail.Ancillary }
            Rectangle { id: after; implicitHeight: 10; implicitWidth: 10 }
        }
    }

    function test_outside_every_setter_reads_regular_and_620() {
        var tree = createTemporaryObject(treeComponent, testCase)
        compare(tree.leaf.size, BrackenfoldSize.Regular)
        compare(tree.leaf.envWidth, 620)
    }

    function test_nearest_setter_wins_per_value() {
        var tree = createTemporaryObject(treeComponent, testCase)
        tree.Environment.brackenfoldSize = BrackenfoldSize.Compact
        tree.Environment.brackenfoldWidth = 500
        compare(tree.leaf.size, BrackenfoldSize.Compact)
        compare(tree.leaf.envWidth, 500)

        // A setter that appears later, closer to the reader, overrides one value only.
        tree.middle.Environment.brackenfoldSize = BrackenfoldSize.Wide
        compare(tree.leaf.size, BrackenfoldSize.Wide)
        compare(tree.leaf.envWidth, 500)

        tree.Environment.brackenfoldWidth = 510
        compare(tree.leaf.envWidth, 510)
    }

    function test_reparenting_follows_the_new_ancestors() {
        var tree = createTemporaryObject(treeComponent, testCase)
        tree.Environment.brackenfoldSize = BrackenfoldSize.Compact
        compare(tree.leaf.size, BrackenfoldSize.Compact)
        tree.leaf.parent = tree.other
        compare(tree.leaf.size, BrackenfoldSize.Wide)
        compare(tree.leaf.envWidth, 1200)
        tree.middle.parent = tree.other
        tree.leaf.parent = tree.middle
        compare(tree.leaf.size, BrackenfoldSize.Wide)
    }

    function test_width_reader_starts_regular_at_620() {
        var reader = createTemporaryObject(readerComponent, testCase)
        compare(reader.measuredWidth, 620)
        compare(reader.size, BrackenfoldSize.Regular)
        compare(reader.probe.size, BrackenfoldSize.Regular)
        compare(reader.probe.envWidth, 620)
    }

    function test_width_reader_classes_data() {
        return [
            { tag: "619.9", width: 619.9, size: BrackenfoldSize.Compact },
            { tag: "620", width: 620, size: BrackenfoldSize.Regular },
            { tag: "899.99", width: 899.99, size: BrackenfoldSize.Regular },
            { tag: "900", width: 900, size: BrackenfoldSize.Wide },
        ]
    }

    function test_width_reader_classes(data) {
        var reader = createTemporaryObject(readerComponent, testCase, { width: 700 })
        reader.width = data.width
        compare(reader.size, data.size)
        compare(reader.probe.size, data.size)
        compare(reader.probe.envWidth, data.width)
    }

    function test_width_reader_ignores_jitter_and_empty_frames() {
        var reader = createTemporaryObject(readerComponent, testCase, { width: 700 })
        compare(reader.measuredWidth, 700)
        reader.width = 700.4
        compare(reader.measuredWidth, 700)
        reader.width = 700.5
        compare(reader.measuredWidth, 700)
        reader.width = 700.6
        compare(reader.measuredWidth, 700.6)
        reader.width = 0
        compare(reader.measuredWidth, 700.6)
        compare(reader.size, BrackenfoldSize.Regular)
    }

    function test_nested_readers_each_see_their_own_frame() {
        var reader = createTemporaryObject(readerComponent, testCase, { width: 950 })
        compare(reader.probe.size, BrackenfoldSize.Wide)
        compare(reader.inner.size, BrackenfoldSize.Compact)
        compare(reader.inner.probe.size, BrackenfoldSize.Compact)
        reader.inner.Layout.preferredWidth = 640
        tryCompare(reader.inner.probe, "size", BrackenfoldSize.Regular)
        compare(reader.measuredWidth, 950)
    }

    function test_detail_gate_data() {
        return [
            { tag: "compact", size: BrackenfoldSize.Compact, tertiary: false, ancillary: false },
            { tag: "regular", size: BrackenfoldSize.Regular, tertiary: true, ancillary: false },
            { tag: "wide", size: BrackenfoldSize.Wide, tertiary: true, ancillary: true },
        ]
    }

    function test_detail_gate(data) {
        var column = createTemporaryObject(gateComponent, testCase)
        column.Environment.brackenfoldSize = data.size
        waitForRendering(column)
        compare(column.tertiary.visible, data.tertiary)
        compare(column.ancillary.visible, data.ancillary)
        // Gated content leaves no gap behind.
        var shown = 1 + (data.tertiary ? 1 : 0) + (data.ancillary ? 1 : 0)
        compare(column.after.y, shown * 10)
    }

    function test_detail_gate_follows_class_changes() {
        var column = createTemporaryObject(gateComponent, testCase)
        column.Environment.brackenfoldSize = BrackenfoldSize.Compact
        verify(!column.tertiary.visible)
        column.Environment.brackenfoldSize = BrackenfoldSize.Regular
        verify(column.tertiary.visible)
        verify(!column.ancillary.visible)
    }
}
