import QtQuick
import Torvi

// One line of the session's activity: time, icon, text. A text too long for
// one line takes a second one; one too long for two shows whole in its
// tooltip, under the pointer or the keyboard's focus.
Item {
    id: row
    objectName: "ActivityRow"

    property string time: ""
    property string text: ""
    property string icon: ""
    property color color: Theme.icon
    // The list's first line: the list's one Tab stop.
    property bool first: false
    // The text's width under which its lines grow too short to read.
    property real text_room: 0

    // One line in 34 px; two in 48, the time and icon staying by the first.
    height: Math.max(34, Math.ceil(label.implicitHeight) + 18)

    Divider {
        objectName: "divider"
        width: row.width
    }
    PlainText {
        objectName: "time"
        width: 38
        height: 34
        text: row.time
        color: Theme.dim
        font.pointSize: Theme.pt(11.5)
        verticalAlignment: Text.AlignVCenter
    }
    Icon {
        objectName: "icon"
        x: 48
        y: 9
        width: 16
        height: 16
        commands: row.icon
        color: row.color
    }
    PlainText {
        id: label
        objectName: "text"
        // What happened, named by the phone, the disk or a worker.
        readonly property bool fromOutside: true
        readonly property real usable_width: row.text_room
        x: 74
        width: Math.max(0, row.width - 74)
        height: row.height
        text: row.text
        color: Theme.icon
        font.pointSize: Theme.pt(12.5)
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
    }

    Pressable {
        id: touch
        objectName: "touch"
        anchors.fill: parent
        group: "activity"
        list_row: true
        first_row: row.first
        pointing: false
        ring.inset: 0
        ring.corner: 8
    }
    Tip {
        text: row.text
        shown: label.truncated && (touch.containsMouse || touch.activeFocus)
    }
}
