import QtQuick
import QtTest

// A test case on the window's dark ground with pixel probes.
TestCase {
    id: testCase
    width: 480
    height: 360
    when: windowShown
    // A TestCase is hidden by default, and so would be the widgets on it.
    visible: true

    readonly property alias ground: ground
    Rectangle {
        id: ground
        anchors.fill: parent
        color: "#0B111E"
    }

    function grab(item) { return grabImage(item) }

    function pixel(image, x, y) { return image.pixel(x, y) }

    function sameColor(actual, expected, tolerance, message) {
        const t = tolerance === undefined ? 0.02 : tolerance
        const a = Qt.color(actual), e = Qt.color(expected)
        verify(Math.abs(a.r - e.r) <= t && Math.abs(a.g - e.g) <= t && Math.abs(a.b - e.b) <= t
               && Math.abs(a.a - e.a) <= t, (message || "") + ": " + a + " is not " + e)
    }
}
