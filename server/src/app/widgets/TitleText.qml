import QtQuick
import Torvi

// A row's or a block's title: bold, in the text colour.
PlainText {
    color: Theme.text
    font.weight: Font.Bold
}
