import QtQuick
import Torvi

Text {
    color: Theme.muted
    font.pointSize: Theme.pt(12)
    elide: Text.ElideRight
    textFormat: Text.PlainText

    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
