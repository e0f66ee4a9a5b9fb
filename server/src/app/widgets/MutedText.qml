import QtQuick
import Torvi

PlainText {
    color: Theme.muted
    font.pointSize: Theme.pt(12)
    elide: Text.ElideRight
}
