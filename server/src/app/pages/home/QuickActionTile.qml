import QtQuick
import Torvi

// One quick action: icon over a wrapped label; hover lightens it.
Rectangle {
    id: tile

    property string text: ""
    property string icon: ""
    property color icon_color: Theme.accent
    // Declared here on purpose, as on ActionButton: the item's own `enabled`
    // would also stop hover. Greyed, no press and no Tab stop.
    property bool enabled: true
    signal clicked()

    readonly property bool hovered: area.containsMouse && enabled
    // Icon, gap and label: what the tile asks for above its 72.
    readonly property real groupHeight: 21 + 7 + label.implicitHeight

    radius: 14
    color: hovered ? Theme.accentGround : Theme.tile
    opacity: enabled ? 1 : 0.45
    Behavior on color {
        ColorAnimation { duration: 90; easing.type: Easing.Linear }
    }

    readonly property real _top: Math.max(0, (height - groupHeight) / 2)

    Icon {
        objectName: "icon"
        x: (tile.width - 21) / 2
        y: tile._top
        width: 21
        height: 21
        commands: tile.icon
        color: tile.icon_color
    }
    PlainText {
        id: label
        objectName: "label"
        x: 6
        y: tile._top + 28
        // Whole pixels: in a fractional width just short of its line, Qt
        // keeps the label on one line and then elides it.
        width: Math.floor(Math.max(0, tile.width - 12))
        text: tile.text
        color: tile.hovered ? Theme.text : Theme.icon
        font.pixelSize: 12
        font.weight: Font.DemiBold
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        elide: Text.ElideRight
    }
    Pressable {
        id: area
        objectName: "touch"
        anchors.fill: parent
        ring.corner: 14
        active: tile.enabled
        onActivated: tile.clicked()
    }
}
