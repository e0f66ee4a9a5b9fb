import QtQuick
import Torvi

Text {
    color: Theme.muted
    font.pointSize: Theme.pt(11)
    font.weight: Font.Bold
    font.letterSpacing: 1
    clip: true
    textFormat: Text.PlainText

    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
