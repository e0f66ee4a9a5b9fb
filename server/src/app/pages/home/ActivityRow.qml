import QtQuick
import Torvi

// One line of the session's activity: time, icon, text.
Item {
    id: row
    objectName: "ActivityRow"

    property string time: ""
    property string text: ""
    property string icon: ""
    property color color: Theme.icon
    // False while the list scrolls the icon out of sight: the software
    // renderer draws a path that a clip hides completely without the clip.
    property bool icon_shown: true

    height: 34

    Rectangle {
        objectName: "divider"
        width: row.width
        height: 1
        color: Theme.divider
    }
    Text {
        objectName: "time"
        width: 38
        height: 34
        text: row.time
        textFormat: Text.PlainText
        color: Theme.dim
        font.pointSize: Theme.pt(11.5)
        verticalAlignment: Text.AlignVCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Icon {
        objectName: "icon"
        visible: row.icon_shown
        x: 48
        y: 9
        width: 16
        height: 16
        commands: row.icon
        color: row.color
    }
    Text {
        objectName: "text"
        // What happened, named by the phone, the disk or a worker.
        readonly property bool fromOutside: true
        x: 74
        width: Math.max(0, row.width - 74)
        height: 34
        text: row.text
        textFormat: Text.PlainText
        color: Theme.icon
        font.pointSize: Theme.pt(12.5)
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
