import QtQuick
import Torvi

// The ground of a row of a file listing: the divider above it, lit under the
// pointer while a click on it does something.
Rectangle {
    id: ground

    property bool lit: false

    radius: 8
    color: lit ? Theme.raised : "transparent"

    Divider {
        objectName: "separator"
        width: ground.width
    }
}
