import QtQuick
import QtTest
import Brackenfold.Consent
import Brackenfold.Design

TestCase {
    id: testCase
    name: "ConsentView"
    when: windowShown
    visible: true
    width: 1180
    height: 726

    QtObject {
        id: fakeConsent
        property bool documentsPresent: true
        property string reasonLine: "Brackenfold needs your agreement before it does anything on this computer."
        property string appVersion: "unknown"
        property var accepted: []
        function documentTitle(kind) { return kind === "terms" ? "Beta Terms of Use" : "Privacy Policy" }
        function versionLine(kind) { return documentsPresent ? "Version 2 · 1 March 2025" : "Not included in this build" }
        function documentMissing(kind) { return !documentsPresent }
        // Long enough to scroll in the reader.
        function documentMarkdown(kind) {
            var text = "# " + documentTitle(kind) + "\n\nEverything stays here.\n\n- one\n- two\n"
            for (var section = 1; section <= 40; ++section) text += "\n## Section " + section + "\n\nA paragraph of text.\n"
            return text
        }
        function accept(extension, agreements) { accepted = accepted.concat([[extension, agreements]]) }
    }

    Component {
        id: screenComponent
        ConsentView {
            consent: fakeConsent
            animated: false
        }
    }

    SignalSpy {
        id: quitSpy
        signalName: "quitRequested"
    }

    function init() {
        fakeConsent.documentsPresent = true
        fakeConsent.accepted = []
        quitSpy.clear()
    }

    function make() {
        var screen = createTemporaryObject(screenComponent, testCase, { width: testCase.width, height: testCase.height })
        quitSpy.target = screen
        waitForRendering(screen)
        return screen
    }

    // Scrolls the card's middle until the item is in view, as a user would.
    function reveal(screen, name) {
        var item = findChild(screen, name)
        var middle = findChild(screen, "consentMiddle")
        var top = item.mapToItem(middle.contentItem, 0, 0).y
        middle.contentY = Math.max(0, Math.min(top - 20, middle.contentHeight - middle.height))
        return item
    }

    function tick(screen, name) {
        mouseClick(reveal(screen, name), 8, 9)
    }

    function open(screen, kind) {
        mouseClick(reveal(screen, "link." + kind))
    }

    function test_escape_quits_and_return_does_nothing_until_both_are_ticked() {
        var screen = make()
        keyClick(Qt.Key_Return)
        compare(fakeConsent.accepted.length, 0)
        keyClick(Qt.Key_Escape)
        compare(quitSpy.count, 1)

        tick(screen, "acknowledgeExtension")
        tick(screen, "acceptAgreements")
        keyClick(Qt.Key_Return)
        compare(fakeConsent.accepted, [[true, true]])
    }

    function test_agree_is_enabled_only_with_both_ticks_data() {
        return [
            { tag: "none", ticks: [], enabled: false },
            { tag: "the filter service only", ticks: ["acknowledgeExtension"], enabled: false },
            { tag: "the documents only", ticks: ["acceptAgreements"], enabled: false },
            { tag: "both", ticks: ["acknowledgeExtension", "acceptAgreements"], enabled: true },
        ]
    }

    function test_agree_is_enabled_only_with_both_ticks(data) {
        var screen = make()
        for (var i = 0; i < data.ticks.length; ++i)
            tick(screen, data.ticks[i])
        var agree = findChild(screen, "agreeButton")
        compare(agree.enabled, data.enabled)
        compare(agree.opacity, data.enabled ? 1 : 0.45)
        compare(agree.Accessible.description, data.enabled
                ? "Records your agreement on this computer. Nothing is sent anywhere."
                : "Tick both boxes above to continue.")
        mouseClick(agree)
        compare(fakeConsent.accepted.length, data.enabled ? 1 : 0)
    }

    function test_ticks_are_kept_after_reading_a_document() {
        var screen = make()
        tick(screen, "acknowledgeExtension")
        tick(screen, "acceptAgreements")
        open(screen, "privacy")
        compare(screen.reading, "privacy")
        compare(findChild(screen, "readerTitle").text, "Privacy Policy")
        compare(findChild(screen, "gateCard").visible, false)

        // Escape goes back to the card; it does not quit.
        keyClick(Qt.Key_Escape)
        compare(screen.reading, "")
        compare(quitSpy.count, 0)
        compare(findChild(screen, "acknowledgeExtension").checked, true)
        compare(findChild(screen, "acceptAgreements").checked, true)
        compare(findChild(screen, "agreeButton").enabled, true)

        // Return while reading does not agree.
        open(screen, "terms")
        keyClick(Qt.Key_Return)
        compare(fakeConsent.accepted.length, 0)
        mouseClick(findChild(screen, "backButton"))
        compare(screen.reading, "")
    }

    function test_each_document_opens_at_its_top() {
        var screen = make()
        var text = findChild(screen, "readerText")
        // Read to the end of one, then open the other, then the first again.
        for (var kind of ["privacy", "terms", "privacy"]) {
            open(screen, kind)
            waitForRendering(screen)
            compare(screen.reading, kind)
            verify(text.contentHeight > text.height, "the document scrolls")
            compare(text.contentY, 0, kind + " opens at its top")
            text.contentY = text.contentHeight - text.height
            mouseClick(findChild(screen, "backButton"))
        }
    }

    function test_a_missing_document_cannot_be_accepted_but_can_be_opened() {
        fakeConsent.documentsPresent = false
        var screen = make()
        compare(findChild(screen, "missingWarning").visible, true)
        tick(screen, "acknowledgeExtension")
        tick(screen, "acceptAgreements")
        compare(findChild(screen, "acknowledgeExtension").enabled, false)
        compare(findChild(screen, "acknowledgeExtension").checked, false)
        compare(findChild(screen, "acceptAgreements").checked, false)
        compare(findChild(screen, "agreeButton").enabled, false)
        keyClick(Qt.Key_Return)
        compare(fakeConsent.accepted.length, 0)

        open(screen, "privacy")
        compare(screen.reading, "privacy")
        compare(findChild(screen, "readerVersion").text, "Not included in this build")
    }

    Component {
        id: coveredComponent
        Item {
            property int clicks: 0
            anchors.fill: parent
            MouseArea { anchors.fill: parent; onClicked: parent.clicks += 1 }
            ConsentView { anchors.fill: parent; consent: fakeConsent; animated: false }
        }
    }

    function test_the_window_underneath_takes_no_click() {
        var covered = createTemporaryObject(coveredComponent, testCase)
        waitForRendering(covered)
        mouseClick(covered, 10, 10)
        compare(covered.clicks, 0)
    }

    function test_the_header_shows_the_version_the_model_records() {
        var screen = make()
        compare(findChild(screen, "headerVersion").text, "Public beta · version unknown")
        compare(findChild(screen, "missingWarning").visible, false)
    }

    // A window of controls under the screen, as the main window lies under it.
    Component {
        id: keyboardComponent
        Item {
            anchors.fill: parent
            Repeater {
                model: 22
                SecondaryButton {
                    objectName: "underneath" + index
                    y: index * 30
                    text: "Underneath " + index
                }
            }
            ConsentView { objectName: "consentView"; anchors.fill: parent; consent: fakeConsent; animated: false }
        }
    }

    function inside(item, layer) {
        for (let up = item; up; up = up.parent)
            if (up === layer) return true
        return false
    }

    // Tab and Shift+Tab stay among the screen's own controls; Shift+Tab
    // arrives as a Backtab too.
    function test_the_keyboard_never_leaves_the_screen_data() {
        return [
            { tag: "Tab", key: Qt.Key_Tab, modifiers: Qt.NoModifier },
            { tag: "Shift+Tab", key: Qt.Key_Tab, modifiers: Qt.ShiftModifier },
            { tag: "Backtab", key: Qt.Key_Backtab, modifiers: Qt.ShiftModifier }
        ]
    }

    function test_the_keyboard_never_leaves_the_screen(data) {
        const covered = createTemporaryObject(keyboardComponent, testCase)
        waitForRendering(covered)
        const screen = findChild(covered, "consentView")
        const reached = new Set()
        for (let press = 0; press < 50; ++press) {
            keyClick(data.key, data.modifiers)
            const focused = testCase.Window.activeFocusItem
            verify(inside(focused, screen), "press " + press + " reached " + focused)
            reached.add(focused)
        }
        verify(reached.size > 3, "the screen's own controls are walked")
    }
}
