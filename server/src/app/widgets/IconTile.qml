import QtQuick
import Torvi

Rectangle {
    id: tile

    property real size: 38
    property real icon_size: 20
    property color background: Theme.tile
    property color icon_color: Theme.accent
    property string icon: ""

    width: size
    height: size
    radius: size * 0.3
    color: background

    Icon {
        x: (tile.size - tile.icon_size) * 0.5
        y: (tile.size - tile.icon_size) * 0.5
        width: tile.icon_size
        height: tile.icon_size
        commands: tile.icon
        color: tile.icon_color
    }
}
