import QtQuick

Text {
    color: "#8A96AE"
    font.pointSize: 11 * 0.75
    font.weight: Font.Bold
    font.letterSpacing: 1
    clip: true
    textFormat: Text.PlainText

    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
