import QtQuick

// The standard ease-in-out curve, slow at both ends; the duration is the caller's.
NumberAnimation {
    easing.type: Easing.BezierSpline
    easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1]
}
