import QtQuick
import Torvi

// Over a text that may be cut (a path, a file name): the pointer resting on
// it, or the keyboard's focus, shows the whole text while it is cut; only a
// cut text is a Tab stop. Takes no clicks.
Pressable {
    id: area

    property string text: ""
    property bool cut: false

    active: cut
    pointing: false
    acceptedButtons: Qt.NoButton
    ring.corner: 4

    Tip {
        text: area.text
        shown: area.cut && (area.containsMouse || area.activeFocus)
    }
}
