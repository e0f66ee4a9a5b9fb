import QtQuick
import Torvi

// The count pill at the right end of a sidebar entry.
Item {
    id: marker

    property int count: 0

    implicitWidth: Math.max(22, Math.ceil(label.implicitWidth))
    implicitHeight: 42
    height: 42

    Rectangle {
        id: pill
        objectName: "pill"
        y: 12
        width: marker.width
        height: 18
        radius: 9
        color: Theme.raised

        PlainText {
            id: label
            objectName: "count"
            x: (pill.width - implicitWidth) / 2
            y: (18 - implicitHeight) / 2
            text: marker.count.toString()
            font.pixelSize: 11
            font.weight: Font.Bold
            color: Theme.icon
        }
    }
}
