import QtQuick
import Torvi

// The name of a file or folder in a listing row; it came from outside, so it
// may elide.
PlainText {
    readonly property bool fromOutside: true

    color: Theme.text
    font.pixelSize: 13
    verticalAlignment: Text.AlignVCenter
    elide: Text.ElideRight
}
