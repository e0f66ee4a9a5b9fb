import QtQuick
import Torvi

// The round-trip line: a 120 × 40 view box drawn stretched to its box
// (128 × 40 where the card has room) with the stroke kept at 2 px.
LineGraph {
    objectName: "graph"
    width: 128
    height: 40
    path: MainWindow.latency_chart
    color: Theme.accent
    lineWidth: 2
    viewWidth: 120
    viewHeight: 40
}
