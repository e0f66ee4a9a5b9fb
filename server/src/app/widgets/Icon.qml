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
    // True while a clipping item above (a scrolled list, a card) hides all of
    // the icon. The software renderer draws a path that its clip hides
    // completely as if there were no clip, so such an icon draws nothing.
    readonly property bool hidden_by_clip: watch.hidden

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
            path: icon.hidden_by_clip ? "" : IconPath.scaledCommands(icon.commands, icon.width / 24, icon.height / 24)
        }
    }

    ClipWatch {
        id: watch
        item: icon
    }
}
