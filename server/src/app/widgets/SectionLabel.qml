import QtQuick
import Torvi

PlainText {
    color: Theme.muted
    font.pointSize: Theme.pt(11)
    font.weight: Font.Bold
    font.letterSpacing: 1
    clip: true
}
