import QtQuick
import Brackenfold.Design

// Measures the width it is given and hands its content the width class of
// that width, through Environment.brackenfoldSize and brackenfoldWidth (and
// as `size`). It starts at 620 (regular) and takes a new width only when it
// is above zero and more than half a pixel away from the kept one. The
// reader is as tall as its content.
Item {
    id: reader

    default property alias content: holder.data
    property real measuredWidth: BrackenfoldSize.compactMax
    readonly property int size: BrackenfoldSize.contentClass(measuredWidth)

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height
    Environment.brackenfoldSize: size
    Environment.brackenfoldWidth: measuredWidth

    onWidthChanged: measuredWidth = BrackenfoldLayout.acceptedMeasurement(measuredWidth, width)
    Component.onCompleted: measuredWidth = BrackenfoldLayout.acceptedMeasurement(measuredWidth, width)

    Item {
        id: holder
        anchors.fill: parent
    }
}
