import QtQuick
import QtQuick.Controls.Basic
import Torvi

// The whole text of something the window shows cut or as an icon only,
// over its parent while `shown`.
ToolTip {
    id: tip

    property bool shown: false

    visible: shown && text !== ""
    delay: 400
    // Above its parent and as wide as it, at most.
    width: parent ? Math.min(Math.max(implicitWidth, 0), Math.max(320, parent.width)) : implicitWidth
    contentItem: Text {
        text: tip.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.text
        font.pointSize: Theme.pt(12)
    }
    background: Rectangle {
        color: Theme.dialog
        radius: 8
        border.width: 1
        border.color: Theme.accentBorder
    }
}
