// Colour arithmetic for pixel probes: what a translucent colour drawn over an
// opaque one shows, and whether a probed pixel is close to it.
.pragma library

function over(top, bottom) {
    var a = top.a
    return Qt.rgba(top.r * a + bottom.r * (1 - a), top.g * a + bottom.g * (1 - a), top.b * a + bottom.b * (1 - a), 1)
}

function near(actual, expected, tolerance) {
    if (typeof expected === "string") expected = Qt.color(expected)
    var t = (tolerance === undefined ? 3 : tolerance) / 255
    return Math.abs(actual.r - expected.r) <= t && Math.abs(actual.g - expected.g) <= t
        && Math.abs(actual.b - expected.b) <= t
}

function text(color) {
    return "rgb(" + Math.round(color.r * 255) + ", " + Math.round(color.g * 255) + ", " + Math.round(color.b * 255) + ")"
}

function appearances() {
    return [{ tag: "dark", dark: true }, { tag: "light", dark: false }]
}

// The colour at (x, y) of `item`, taken from a grab of `root`, which must sit
// at the window's origin. (TestCase.grabImage cuts an item by its position in
// its parent, which is wrong for anything nested.)
function pixel(testCase, root, item, x, y) {
    return pixelIn(testCase.grabImage(root), root, item, x, y)
}

// The same in an image grabbed once, for many probes.
function pixelIn(image, root, item, x, y) {
    var at = item.mapToItem(root, x, y)
    return image.pixel(Math.floor(at.x), Math.floor(at.y))
}
