import QtQuick
import Torvi

// A check mark and one line: what the phone did, or what was replied.
Item {
    id: outcome

    property color colour: Theme.accent
    property string text: ""

    implicitWidth: 24 + label.implicitWidth
    implicitHeight: Math.max(16, label.implicitHeight)

    Icon {
        objectName: "check"
        y: (outcome.height - 16) / 2
        width: 16
        height: 16
        commands: "M5 12 L10 17 L19 7"
        color: outcome.colour
    }

    PlainText {
        id: label
        objectName: "label"
        x: 24
        width: Math.max(0, outcome.width - 24)
        height: outcome.height
        text: outcome.text
        color: outcome.colour
        font.pointSize: Theme.pt(12.5)
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}
