import QtQuick
import Torvi

// A header pill: icon and one line of text in a 28-high rounded pill,
// centred in the 34-high header row. Its width is the text's plus 42.
Item {
    id: pill

    property string text: ""
    property string icon: ""
    property color tint: Theme.accent
    property color background: Theme.card
    property color text_color: Theme.icon
    property int weight: Font.DemiBold

    implicitWidth: label.implicitWidth + 42
    implicitHeight: 34
    height: 34

    Rectangle {
        objectName: "pill"
        y: 3
        width: pill.width
        height: 28
        radius: 14
        color: pill.background

        Icon {
            objectName: "icon"
            x: 10
            y: 6.5
            width: 15
            height: 15
            commands: pill.icon
            color: pill.tint
        }

        PlainText {
            id: label
            objectName: "label"
            x: 31
            width: Math.max(0, pill.width - 42)
            height: 28
            text: pill.text
            color: pill.text_color
            font.pixelSize: 12
            font.weight: pill.weight
            verticalAlignment: Text.AlignVCenter
        }
    }
}
