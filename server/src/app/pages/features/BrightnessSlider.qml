import QtQuick
import Torvi

// The monitor's brightness: the value follows the pointer while pressed and
// is applied once, on release.
Item {
    id: slider

    readonly property int value: MainWindow.monitor_brightness
    readonly property real track_width: track.width
    signal committed(int percent)

    implicitHeight: 26
    implicitWidth: 52

    // Percent of the track at x, halves away from zero, held to 0..100.
    function percentAt(x) {
        const v = track_width > 0 ? x / track_width * 100 : 0
        const r = v < 0 ? -Math.round(-v) : Math.round(v)
        return Math.max(0, Math.min(100, r))
    }

    TitleText {
        objectName: "valueText"
        width: 40
        height: slider.height
        text: slider.value + "%"
        font.pixelSize: 13
        verticalAlignment: Text.AlignVCenter
    }

    Item {
        id: track
        objectName: "track"
        x: 52
        width: Math.max(0, slider.width - 52)
        height: 26

        Rectangle {
            y: 10
            width: track.width
            height: 6
            radius: 3
            color: Theme.track
        }
        Rectangle {
            objectName: "fill"
            y: 10
            width: slider.value * track.width / 100
            height: 6
            radius: 3
            color: Theme.amber
        }
        Rectangle {
            objectName: "thumb"
            x: slider.value * (track.width - 18) / 100
            y: 4
            width: 18
            height: 18
            radius: 9
            color: Theme.white
        }

        MouseArea {
            objectName: "touch"
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            cursorShape: Qt.PointingHandCursor
            onPressed: (mouse) => MainWindow.monitor_brightness = slider.percentAt(mouse.x)
            // Only the primary button drags.
            onPositionChanged: (mouse) => {
                if (mouse.buttons & Qt.LeftButton) MainWindow.monitor_brightness = slider.percentAt(mouse.x)
            }
            onReleased: slider.committed(slider.value)
        }

        // Left and Right (Page Down and Page Up) step it by 5 (25), each
        // step applied at once; Home and End go to the ends.
        Item {
            objectName: "keys"
            anchors.fill: parent
            activeFocusOnTab: true
            Keys.onPressed: (event) => {
                const steps = { [Qt.Key_Left]: -5, [Qt.Key_Down]: -5, [Qt.Key_Right]: 5, [Qt.Key_Up]: 5,
                                [Qt.Key_PageDown]: -25, [Qt.Key_PageUp]: 25, [Qt.Key_Home]: -100, [Qt.Key_End]: 100 }
                const step = steps[event.key]
                if (step === undefined) return
                event.accepted = true
                MainWindow.monitor_brightness = Math.max(0, Math.min(100, slider.value + step))
                slider.committed(slider.value)
            }
            FocusRing { corner: 13 }
        }
    }
}
