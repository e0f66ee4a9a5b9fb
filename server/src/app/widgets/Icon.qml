import QtQuick
import QtQuick.Shapes
import "icon_path.js" as IconPath
import Torvi

// An outline drawing in a 24 × 24 view box, stroked, never filled. The path
// is rescaled to the item rather than the item scaled, so the stroke stays
// 1.8 px at any size.
Shape {
    id: icon

    property string commands: ""
    property color color: Theme.icon

    implicitWidth: 20
    implicitHeight: 20
    antialiasing: true

    ShapePath {
        strokeColor: icon.color
        strokeWidth: 1.8
        fillColor: "transparent"
        capStyle: ShapePath.RoundCap
        joinStyle: ShapePath.RoundJoin

        PathSvg {
            path: IconPath.scaledCommands(icon.commands, icon.width / 24, icon.height / 24)
        }
    }
}
