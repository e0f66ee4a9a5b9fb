import QtQuick
import QtQuick.Shapes
import Torvi

// The round-trip line: a 120 × 40 view box drawn stretched to 128 × 40.
// The commands are rescaled rather than the item, so the stroke stays 2 px.
Shape {
    id: graph
    objectName: "graph"
    width: 128
    height: 40
    antialiasing: true

    Icon { id: scaler; visible: false }

    ShapePath {
        strokeColor: "#22D3EE"
        strokeWidth: 2
        fillColor: "transparent"
        capStyle: ShapePath.RoundCap
        joinStyle: ShapePath.RoundJoin
        PathSvg { path: scaler.scaledCommands(MainWindow.latency_chart, 128 / 120, 1) }
    }
}
