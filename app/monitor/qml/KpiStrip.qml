import QtQuick
import Brackenfold.Design

// The band of figure cards above the monitor's list. Compact: cards of a
// fixed width in a row the user scrolls sideways. Otherwise the cards share
// the width, at most the list's widest, against the leading edge. The line
// colour behind the cards shows as the rules between them.
Rectangle {
    id: root

    // Each: { name, value, accent (colour or undefined), help, spark, live }.
    property var kpis: []
    property int size: BrackenfoldSize.Regular
    readonly property bool compact: size === BrackenfoldSize.Compact
    // The width of one card in the compact strip.
    readonly property real compactCardWidth: 176

    implicitWidth: compact ? compactRow.implicitWidth : shared.implicitWidth
    implicitHeight: (compact ? compactRow.implicitHeight : shared.implicitHeight) + 1
    color: Theme.line

    // The cards are kept across snapshots, repeated by count rather than by
    // the list itself: a new list of figures every 2 s would make them anew.
    component Card: KpiCard {
        required property int index
        readonly property var figure: root.kpis[index] ?? ({})
        objectName: "kpi." + (figure.name ?? "")
        name: figure.name ?? ""
        value: figure.value ?? ""
        accent: figure.accent
        help: figure.help ?? ""
        spark: figure.spark ?? []
        live: figure.live ?? false
    }

    ScrollPanel {
        id: scroller
        objectName: "kpiScroller"
        visible: root.compact
        width: root.width
        height: compactRow.height
        axes: Qt.Horizontal
        showsIndicators: false

        Row {
            id: compactRow
            spacing: 1

            Repeater {
                model: root.compact ? root.kpis.length : 0
                delegate: Card {
                    width: root.compactCardWidth
                }
            }
        }
    }

    // Whole-pixel shares, so the one-pixel rules between the cards stay sharp.
    Row {
        id: shared
        objectName: "kpiRow"
        readonly property int cards: root.compact ? 0 : root.kpis.length
        readonly property real cardRoom: Math.floor(width) - Math.max(0, cards - 1)
        visible: !root.compact
        width: Math.min(root.width, BrackenfoldLayout.maxTableWidth)
        spacing: 1

        Repeater {
            model: root.compact ? 0 : root.kpis.length
            delegate: Card {
                width: Math.floor(shared.cardRoom * (index + 1) / shared.cards)
                       - Math.floor(shared.cardRoom * index / shared.cards)
            }
        }
    }

    Hairline {
        axis: Qt.Horizontal
        anchors.bottom: parent.bottom
    }
}
