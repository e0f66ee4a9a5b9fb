import QtQuick
import Torvi

// The ring around its parent while the parent has the keyboard's focus.
// `inset` 0 draws it just inside the parent (in a clipping list), negative
// values outside.
Rectangle {
    id: ring
    objectName: "focusRing"

    property real inset: -3
    property real corner: 12

    x: inset
    y: inset
    width: parent ? parent.width - 2 * inset : 0
    height: parent ? parent.height - 2 * inset : 0
    radius: Math.max(0, corner - inset)
    color: "transparent"
    border.width: 2
    border.color: Theme.focusRing
    visible: parent !== null && parent.activeFocus
}
