import QtQuick
import QtTest
import Torvi

WidgetTestCase {
    name: "ProgressBar"

    Component {
        id: stage
        Rectangle {
            property alias bar: bar
            width: 120
            height: 10
            color: "black"
            ProgressBar { id: bar; x: 10; y: 2; width: 100; fill_color: "white" }
        }
    }

    function fillEnd(image, y) {
        let end = 10
        while (end < 110 && pixel(image, end, y).r > 0.5) ++end
        return end - 10
    }

    function test_fill_data() {
        return [
            { tag: "empty", value: 0, width: 0 },
            { tag: "below zero", value: -0.4, width: 0 },
            { tag: "half", value: 0.5, width: 50 },
            { tag: "full", value: 1, width: 100 },
            { tag: "clamped above one", value: 1.5, width: 100 },
        ]
    }

    function test_fill(data) {
        const s = createTemporaryObject(stage, ground)
        s.bar.value = data.value
        // The fill glides there; the end state is what is checked.
        tryVerify(() => Math.abs(fillEnd(grab(s), 5) - data.width) <= 1, 5000, "fill width " + data.width)
        compare(s.bar.height, 6)
        if (data.width === 0)
            sameColor(pixel(grab(s), 60, 5), "#33415C", 0.02, "bare track")
    }

    // A fill of 1.5 px, narrower than the 3 px radius, stays inside the
    // rounded end: the track's transparent corner pixels stay black.
    function test_narrow_fill_stays_in_the_rounded_track() {
        const s = createTemporaryObject(stage, ground)
        s.bar.value = 0.015
        tryVerify(() => pixel(grab(s), 11, 5).r > 0.3)
        const image = grab(s)
        for (const [x, y] of [[10, 2], [10, 7]]) {
            const c = pixel(image, x, y)
            verify(c.r < 0.25 && c.g < 0.25, "corner pixel " + x + "," + y + " is " + c)
        }
    }

    function test_fill_follows_width() {
        const s = createTemporaryObject(stage, ground)
        s.bar.value = 0.5
        tryVerify(() => Math.abs(fillEnd(grab(s), 5) - 50) <= 1)
        s.bar.width = 60
        tryVerify(() => Math.abs(fillEnd(grab(s), 5) - 30) <= 1)
    }

    function test_thin_bar_and_colour() {
        const s = createTemporaryObject(stage, ground)
        s.bar.height = 3
        s.bar.fill_color = "#22D3EE"
        s.bar.value = 1
        tryVerify(() => Qt.colorEqual(pixel(grab(s), 60, 3), "#22D3EE"))
        compare(pixel(grab(s), 60, 6).r, 0, "nothing below the 3 px bar")
    }

    // Not a number (a 0/0 upstream) draws as an empty bar, not as garbage.
    function test_nan_is_empty() {
        const s = createTemporaryObject(stage, ground)
        s.bar.value = NaN
        wait(0)
        sameColor(pixel(grab(s), 12, 5), "#33415C", 0.02, "bare track")
    }
}
