import QtQuick
import Torvi

// A recording's status: red while it runs, green with its outcome after.
Text {
    property bool recording: false

    textFormat: Text.PlainText
    color: recording ? Theme.red : Theme.green
    font.pixelSize: 12
    elide: Text.ElideRight
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
