import QtQuick
import Torvi

// A recording's status: red while it runs, green with its outcome after.
PlainText {
    property bool recording: false

    color: recording ? Theme.red : Theme.green
    font.pixelSize: 12
    elide: Text.ElideRight
}
