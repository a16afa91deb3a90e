import QtQuick
import QtTest
import Brackenfold.Design
import Brackenfold.Map

TestCase {
    id: testCase
    name: "MapView"
    when: windowShown
    visible: true
    width: 1000
    height: 600

    Component {
        id: viewComponent
        MapView {
            width: 1000
            height: 600
            model: fixtureMap
            frameTime: 100
        }
    }

    function make(properties) {
        fixtureMap.dismissSelection()
        var view = createTemporaryObject(viewComponent, testCase, properties || {})
        waitForRendering(view)
        return view
    }

    function clickDot(view, country) {
        var dot = findChild(view, "dot." + country)
        verify(dot !== null, "no target for " + country)
        mouseClick(dot, dot.width / 2, dot.height / 2)
    }

    function test_a_dot_click_selects_and_a_second_click_deselects() {
        var view = make()
        clickDot(view, "DE")
        compare(fixtureMap.selectedIso, "DE")
        tryVerify(function() { return findChild(view, "breakdownPanel") !== null })
        clickDot(view, "DE")
        compare(fixtureMap.selectedIso, "")
        tryVerify(function() { return findChild(view, "breakdownPanel") === null })
    }

    function test_a_second_dot_moves_the_selection() {
        var view = make()
        clickDot(view, "DE")
        clickDot(view, "US")
        compare(fixtureMap.selectedIso, "US")
        compare(fixtureMap.breakdownIso, "US")
    }

    function test_a_click_on_the_empty_map_dismisses() {
        var view = make()
        clickDot(view, "DE")
        compare(fixtureMap.selectedIso, "DE")
        // The middle of the Pacific: no dot, no panel.
        mouseClick(view, 40, 560)
        compare(fixtureMap.selectedIso, "")
    }

    function test_a_click_inside_the_panel_keeps_it_open() {
        var view = make()
        clickDot(view, "DE")
        var panel = findChild(view, "breakdownPanel")
        verify(panel !== null)
        mouseClick(panel, panel.width / 2, panel.height - 4)
        compare(fixtureMap.selectedIso, "DE")
    }

    function test_escape_closes_the_panel_once() {
        var view = make()
        clickDot(view, "DE")
        tryVerify(function() { return findChild(view, "breakdownPanel") !== null })
        selections.clear()
        keyClick(Qt.Key_Escape)
        compare(fixtureMap.selectedIso, "")
        compare(selections.count, 1)
        keyClick(Qt.Key_Escape)
        compare(selections.count, 1)
    }

    function test_the_close_button_closes_the_panel() {
        var view = make()
        clickDot(view, "US")
        var close = findChild(view, "closeButton")
        verify(close !== null)
        mouseClick(close, 1, 1)
        compare(fixtureMap.selectedIso, "")
    }

    function test_a_panel_with_no_room_is_not_shown_and_catches_no_click() {
        // 80 wide leaves the panel no width at all.
        var view = make({ width: 80, height: 300 })
        fixtureMap.toggleSelection("DE")
        compare(fixtureMap.selectedIso, "DE")
        wait(0)
        compare(findChild(view, "breakdownPanel"), null)
        mouseClick(view, 4, 4)
        compare(fixtureMap.selectedIso, "")
    }

    function test_targets_sit_over_the_drawn_dots() {
        var view = make()
        var dot = findChild(view, "dot.US")
        var centre = fixtureMap.project(39.5, -98.5, view.width, view.height)
        compare(dot.x + dot.width / 2, centre.x)
        compare(dot.y + dot.height / 2, centre.y)
        compare(dot.width, 22)
        compare(findChild(dot, "dotKey").Accessible.name, "United States, 2 connections")
    }

    function focusedItem() { return testCase.Window.activeFocusItem }

    // From the keyboard alone: a country takes the focus with its name and
    // count, the arrows walk the countries, Return opens and closes the panel.
    function test_the_keyboard_walks_the_countries_and_opens_their_panel() {
        var view = make()
        findChild(findChild(view, "dot.DE"), "dotKey").forceActiveFocus(Qt.TabFocusReason)
        verify(/^Germany, \d+ connections?$/.test(focusedItem().Accessible.name), focusedItem().Accessible.name)
        compare(focusedItem().Accessible.role, Accessible.Button)
        keyClick(Qt.Key_Return)
        compare(fixtureMap.selectedIso, "DE")
        tryVerify(function() { return findChild(view, "breakdownPanel") !== null })

        keyClick(Qt.Key_Return)
        compare(fixtureMap.selectedIso, "")

        var names = [focusedItem().Accessible.name]
        for (var step = 0; step < 2; ++step) {
            keyClick(step % 2 === 0 ? Qt.Key_Right : Qt.Key_Down)
            names.push(focusedItem().Accessible.name)
        }
        verify(names[1] !== names[0], "Right moved on: " + names)
        verify(names[2] !== names[1], "Down moved on: " + names)
        keyClick(Qt.Key_Left)
        compare(focusedItem().Accessible.name, names[1])
        keyClick(Qt.Key_Space)
        compare(fixtureMap.selectedIso, focusedItem().parent.country)
    }

    function test_the_panel_closes_from_the_keyboard() {
        var view = make()
        clickDot(view, "US")
        var close = findChild(view, "closeKey")
        close.forceActiveFocus(Qt.TabFocusReason)
        compare(close.Accessible.role, Accessible.Button)
        compare(close.Accessible.name, "Close")
        keyClick(Qt.Key_Return)
        compare(fixtureMap.selectedIso, "")
    }

    function test_the_map_going_away_closes_the_panel() {
        var view = make()
        clickDot(view, "DE")
        view.destroy()
        wait(0)
        compare(fixtureMap.selectedIso, "")
    }

    SignalSpy {
        id: selections
        target: fixtureMap
        signalName: "selectionChanged"
    }
}
