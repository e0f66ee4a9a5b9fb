import QtQuick
import Torvi

Item {
    id: header

    property string title: ""
    property string subtitle: ""

    implicitWidth: titleText.implicitWidth + 12 + note.implicitWidth
    implicitHeight: 34

    TitleText {
        id: titleText
        // Neither wraps nor elides: a long title keeps its width and the note gives way.
        width: implicitWidth
        height: 34
        text: header.title
        font.pixelSize: 21
        verticalAlignment: Text.AlignVCenter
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
