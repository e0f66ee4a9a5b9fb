import QtQuick
import Torvi

// A size, date or time in a listing row, against its right edge.
PlainText {
    color: Theme.muted
    font.pixelSize: 12
    horizontalAlignment: Text.AlignRight
    verticalAlignment: Text.AlignVCenter
}
