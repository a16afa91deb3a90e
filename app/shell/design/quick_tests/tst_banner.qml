import QtQuick
import QtQuick.Layouts
import QtTest
import Brackenfold.Design
import "probe.js" as Probe

TestCase {
    id: testCase
    name: "NotEnforcedBanner"
    when: windowShown
    visible: true
    width: 800
    height: 400

    Rectangle {
        anchors.fill: parent
        color: Theme.win
    }

    QtObject {
        id: store
        property bool extensionSynced: true
        property string notEnforcedDetail: "Brackenfold couldn’t write your rules to the location the filter reads, so they aren’t being enforced yet. They’re saved on this computer and Brackenfold keeps retrying — but the shared directory /var/lib/brackenfold does not exist. Installing Brackenfold creates it."
    }

    ColumnLayout {
        id: column
        width: 800
        spacing: 0

        Rectangle { id: above; Layout.fillWidth: true; implicitHeight: 20; color: "transparent" }
        NotEnforcedBanner { id: banner; store: store }
        Rectangle { id: below; Layout.fillWidth: true; implicitHeight: 20; color: "transparent" }
    }

    function init_data() { return Probe.appearances() }

    function init() {
        store.extensionSynced = true
        column.width = 800
    }

    function cleanup() { Theme.dark = true }

    function test_synced_store_leaves_no_gap() {
        waitForRendering(column)
        verify(!banner.visible)
        compare(banner.implicitHeight, 0)
        compare(below.y, above.height)
    }

    function test_shown_while_not_synced_then_gone(data) {
        Theme.dark = data.dark
        store.extensionSynced = false
        waitForRendering(column)
        verify(banner.visible)
        verify(banner.height > 40)
        tryCompare(below, "y", above.height + banner.height)

        // Inside the panel (12 below the top, 20 in from the side), clear of the icon.
        var fill = Probe.pixel(testCase, testCase, banner, 400, banner.height - 4)
        verify(Probe.near(fill, Probe.over(Theme.amberDim, Theme.win)), Probe.text(fill))
        // The outer padding stays the screen's own.
        compare(Probe.pixel(testCase, testCase, banner, 10, banner.height / 2), Qt.color(Theme.win))

        store.extensionSynced = true
        tryCompare(below, "y", above.height)
        verify(!banner.visible)
    }

    function test_narrow_width_wraps_the_explanation() {
        store.extensionSynced = false
        waitForRendering(column)
        var wide = banner.height
        column.width = 320
        tryVerify(function() { return banner.height > wide + 20 })
    }

    function test_the_explanation_is_the_stores_own() {
        store.extensionSynced = false
        compare(findChild(banner, "explanation").text, store.notEnforcedDetail)
    }

    function test_without_store_nothing_is_shown() {
        banner.store = null
        verify(!banner.visible)
        compare(banner.implicitHeight, 0)
        banner.store = store
    }
}
