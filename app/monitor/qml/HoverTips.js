// Finds which part of a row the pointer is over, so one tooltip per row can
// serve all its parts. A part carries a `tip`: a text, or a function that
// answers one only when asked (rows in long lists stay cheap that way).
.pragma library

function tipOf(item) {
    var tip = item.tip
    if (typeof tip === "function") tip = item.tip()
    return typeof tip === "string" && tip.length > 0 ? tip : ""
}

// The deepest visible part under (x, y) of `item`'s coordinates that has a
// tip, as { item, text }, or null.
function partAt(item, x, y) {
    var children = item.children
    for (var i = children.length - 1; i >= 0; --i) {
        var child = children[i]
        if (!child.visible || child.width <= 0 || child.height <= 0) continue
        var at = item.mapToItem(child, x, y)
        if (at.x < 0 || at.y < 0 || at.x >= child.width || at.y >= child.height) continue
        var found = partAt(child, at.x, at.y)
        if (found) return found
    }
    var text = tipOf(item)
    return text.length > 0 ? { item: item, text: text } : null
}
