import QtQuick

Rectangle {
    id: tag

    property string text: ""
    property int tone: 0

    readonly property color _foreground: tone === 1 ? "#6FD49B" : tone === 2 ? "#F5C26B" : tone === 3 ? "#22D3EE" : "#8A96AE"

    implicitWidth: label.implicitWidth + 18
    implicitHeight: 22
    width: implicitWidth
    height: 22
    radius: 11
    color: tone === 1 ? "#246FD49B" : tone === 2 ? "#24F5C26B" : tone === 3 ? "#2922D3EE" : "#0F1728"

    Text {
        id: label
        x: 9
        width: Math.max(0, tag.width - 18)
        height: 22
        text: tag.text
        textFormat: Text.PlainText
        color: tag._foreground
        font.pointSize: 11.5 * 0.75
        font.weight: Font.Bold
        verticalAlignment: Text.AlignVCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
