import QtQuick
import QtTest
import Torvi

WidgetTestCase {
    name: "Switch"

    // What a page does: the window property drives the switch through a
    // Binding element, the handler writes the property back.
    QtObject {
        id: fakeRoot
        property bool setting: false
    }

    Component {
        id: switchComponent
        Switch {
            property var calls: []
            onToggled: (on) => calls.push([on, checked])
        }
    }
    Component { id: bareSwitch; Switch {} }
    Component {
        id: boundSwitch
        Switch {
            property int toggles: 0
            Binding on checked { value: fakeRoot.setting }
            onToggled: (on) => ++toggles
        }
    }

    function init() { fakeRoot.setting = false }

    function knob(sw) { return findChild(sw, "knob") }
    function track(sw) { return findChild(sw, "track") }

    function test_size_and_off_look() {
        const sw = createTemporaryObject(switchComponent, ground)
        compare(sw.width, 38)
        compare(sw.height, 22)
        compare(knob(sw).x, 3)
        compare(knob(sw).y, 3)
        verify(Qt.colorEqual(track(sw).color, "#33415C"))
        verify(Qt.colorEqual(knob(sw).color, "#C9D3E5"))
    }

    function test_clicks_data() {
        return [
            { tag: "one click", clicks: 1, calls: [[true, true]], end: true },
            { tag: "two clicks", clicks: 2, calls: [[true, true], [false, false]], end: false },
        ]
    }

    // `checked` has flipped by the time `toggled` runs, and `toggled` carries it.
    function test_clicks(data) {
        const sw = createTemporaryObject(switchComponent, ground)
        for (let i = 0; i < data.clicks; ++i) mouseClick(sw)
        compare(sw.calls, data.calls)
        compare(sw.checked, data.end)
    }

    function test_click_slides_knob_and_fades_track() {
        const sw = createTemporaryObject(switchComponent, ground)
        mouseClick(sw)
        // The knob's colour switches at once; its place and the track glide.
        verify(Qt.colorEqual(knob(sw).color, "#06202A"))
        verify(knob(sw).x < 19)
        verify(!Qt.colorEqual(track(sw).color, "#22D3EE"))
        tryCompare(knob(sw), "x", 19)
        tryVerify(() => Qt.colorEqual(track(sw).color, "#22D3EE"))
        sameColor(pixel(grab(sw), 19 + 8, 11), "#06202A", 0.05, "knob drawn on the right")
    }

    function test_press_released_outside_does_nothing() {
        const sw = createTemporaryObject(switchComponent, ground)
        mousePress(sw, 19, 11)
        mouseMove(sw, 80, 11)
        mouseRelease(sw, 80, 11)
        compare(sw.checked, false)
        compare(sw.calls, [])
    }

    function test_outside_write_moves_without_toggled() {
        const sw = createTemporaryObject(switchComponent, ground)
        sw.checked = true
        tryCompare(knob(sw), "x", 19)
        compare(sw.calls, [])
    }

    function test_flips_without_a_handler() {
        const sw = createTemporaryObject(bareSwitch, ground)
        mouseClick(sw)
        compare(sw.checked, true)
    }

    // A click assigns `checked`; the Binding must still carry later writes of
    // the window property to the switch.
    function test_binding_survives_a_click() {
        const sw = createTemporaryObject(boundSwitch, ground)
        mouseClick(sw)
        compare(sw.checked, true)
        compare(sw.toggles, 1)
        fakeRoot.setting = true
        fakeRoot.setting = false
        compare(sw.checked, false)
        tryCompare(knob(sw), "x", 3)
        fakeRoot.setting = true
        compare(sw.checked, true)
        compare(sw.toggles, 1)
    }
}
