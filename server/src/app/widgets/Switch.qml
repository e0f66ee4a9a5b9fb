import QtQuick
import Torvi

// A page keeps it in step with a window property through a Binding element
// (`Binding on checked { value: ... }`): the click below assigns `checked`,
// which would end a plain binding for good.
Item {
    id: control

    property bool checked: false
    signal toggled(bool on)

    implicitWidth: 38
    implicitHeight: 22
    width: 38
    height: 22

    Rectangle {
        id: track
        objectName: "track"
        width: 38
        height: 22
        radius: 11
        color: control.checked ? Theme.accent : Theme.track
        Behavior on color {
            ColorAnimation { duration: 120; easing.type: Easing.Linear }
        }

        Rectangle {
            id: knob
            objectName: "knob"
            width: 16
            height: 16
            radius: 8
            y: 3
            x: control.checked ? 19 : 3
            color: control.checked ? Theme.textOnAccent : Theme.icon
            Behavior on x {
                NumberAnimation { duration: 120; easing.type: Easing.Linear }
            }
        }

        Pressable {
            objectName: "touch"
            anchors.fill: parent
            ring.corner: 11
            onActivated: {
                control.checked = !control.checked
                control.toggled(control.checked)
            }
        }
    }
}
