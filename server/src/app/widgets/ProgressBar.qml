import QtQuick
import QtQuick.Shapes
import Torvi

Rectangle {
    id: bar

    property real value: 0
    property color fill_color: Theme.accent

    // A NaN from a 0/0 upstream draws as an empty bar.
    readonly property real _target: width * (value >= 0 ? Math.min(value, 1) : 0)
    property real _fill: _target
    Behavior on _fill {
        NumberAnimation { duration: 200; easing.type: Easing.Linear }
    }

    implicitHeight: 6
    height: implicitHeight
    color: Theme.track
    radius: _radius
    readonly property real _radius: Math.min(3, height / 2, width / 2)

    // `clip` would cut a rectangle only: the fill is drawn as its own
    // intersection with the rounded track instead.
    Shape {
        anchors.fill: parent
        antialiasing: true

        ShapePath {
            strokeColor: "transparent"
            strokeWidth: -1
            fillColor: bar.fill_color
            PathSvg {
                path: bar.fillPath(bar.width, bar.height, bar._radius, Math.min(bar._fill, bar.width))
            }
        }
    }

    // Outline of the track's rounded rectangle (w × h, corner radius r) cut
    // at x = f, clockwise from the lower end of the left side.
    function fillPath(w, h, r, f) {
        if (!(f > 0) || !(h > 0)) return ""
        if (r <= 0) return `M 0 0 H ${f} V ${h} H 0 Z`
        const arc = (x, y) => `A ${r} ${r} 0 0 1 ${x} ${y}`
        let p = `M 0 ${h - r} V ${r} `
        if (f < r) {
            const yt = r - Math.sqrt(r * r - (r - f) * (r - f))
            return p + `${arc(f, yt)} V ${h - yt} ${arc(0, h - r)} Z`
        }
        p += `${arc(r, 0)} `
        if (f <= w - r) return p + `H ${f} V ${h} H ${r} ${arc(0, h - r)} Z`
        const dx = f - (w - r)
        const yt = r - Math.sqrt(Math.max(0, r * r - dx * dx))
        return p + `H ${w - r} ${arc(f, yt)} V ${h - yt} ${arc(w - r, h)} H ${r} ${arc(0, h - r)} Z`
    }
}
