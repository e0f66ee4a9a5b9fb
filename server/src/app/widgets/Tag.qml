import QtQuick
import Torvi

Rectangle {
    id: tag

    property string text: ""
    property int tone: 0

    readonly property color _foreground: tone === 1 ? Theme.green : tone === 2 ? Theme.amber : tone === 3 ? Theme.accent : Theme.muted

    implicitWidth: label.implicitWidth + 18
    implicitHeight: 22
    width: implicitWidth
    height: 22
    radius: 11
    color: tone === 1 ? Theme.greenTint : tone === 2 ? Theme.amberTint : tone === 3 ? Theme.accentTint : Theme.tile

    PlainText {
        id: label
        x: 9
        width: Math.max(0, tag.width - 18)
        height: 22
        text: tag.text
        color: tag._foreground
        font.pointSize: Theme.pt(11.5)
        font.weight: Font.Bold
        verticalAlignment: Text.AlignVCenter
    }
}
