import QtQuick

Text {
    color: "#8A96AE"
    font.pointSize: 12 * 0.75
    elide: Text.ElideRight
    textFormat: Text.PlainText

    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
