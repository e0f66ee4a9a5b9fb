import QtQuick
import QtTest
import TorviTest

// A test case on the window's dark ground with pixel probes.
TestCase {
    id: testCase
    width: 480
    height: 360
    when: windowShown

    readonly property alias ground: ground
    Rectangle {
        id: ground
        anchors.fill: parent
        color: "#0B111E"
    }

    // The item drawn alone, as an image for `pixel`.
    function grab(item) {
        let image = null
        verify(item.grabToImage((result) => { image = result.image }))
        tryVerify(() => image !== null)
        return image
    }

    function pixel(image, x, y) { return Pixels.at(image, x, y) }

    // Set TORVI_GRAB_DIR to look at what a test drew.
    function save(image, name) {
        if (grabDir !== "") Pixels.save(image, grabDir + "/" + name + ".png")
    }
    property string grabDir: Pixels.env("TORVI_GRAB_DIR")

    function sameColor(actual, expected, tolerance, message) {
        const t = tolerance === undefined ? 0.02 : tolerance
        const a = Qt.color(actual), e = Qt.color(expected)
        verify(Math.abs(a.r - e.r) <= t && Math.abs(a.g - e.g) <= t && Math.abs(a.b - e.b) <= t
               && Math.abs(a.a - e.a) <= t, (message || "") + ": " + a + " is not " + e)
    }
}
