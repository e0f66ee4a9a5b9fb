import QtQuick
import Torvi

// Over a text that may be cut (a path, a file name): the pointer resting on
// it shows the whole text while it is cut. Takes no clicks.
MouseArea {
    id: area

    property string text: ""
    property bool cut: false

    hoverEnabled: true
    acceptedButtons: Qt.NoButton

    Tip {
        text: area.text
        shown: area.containsMouse && area.cut
    }
}
