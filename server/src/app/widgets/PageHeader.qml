import QtQuick
import Torvi

Item {
    id: header

    property string title: ""
    property string subtitle: ""

    implicitWidth: titleText.implicitWidth + 12 + note.implicitWidth
    implicitHeight: 34

    Text {
        id: titleText
        // Neither wraps nor elides: a long title keeps its width and the note gives way.
        width: implicitWidth
        height: 34
        text: header.title
        textFormat: Text.PlainText
        color: Theme.text
        font.pixelSize: 21
        font.weight: Font.Bold
        verticalAlignment: Text.AlignVCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    MutedText {
        id: note
        x: titleText.width + 12
        width: Math.max(0, header.width - titleText.width - 12)
        height: 34
        text: header.subtitle
        verticalAlignment: Text.AlignVCenter
    }
}
