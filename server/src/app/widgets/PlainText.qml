import QtQuick

// A text shown as it stands, never as markup, that a screen reader reads as
// it is written.
Text {
    textFormat: Text.PlainText

    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
