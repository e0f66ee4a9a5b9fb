import QtQuick
import Torvi

// A 38 px bar of line icon and one-line label, centred together, that lights
// up under the pointer and reports clicks. Not a button to assistive
// technology: only its label is exposed, as text.
Item {
    id: row

    property string text: ""
    property string icon: ""
    // "links" for the links card, "support" for the support button.
    property string tone: "links"
    signal clicked()

    readonly property color face_color: tone === "support" ? Theme.accent : Theme.raised
    readonly property color hover_color: tone === "support" ? Theme.accentHover : Theme.raisedHover
    readonly property color label_color: tone === "support" ? Theme.textOnAccent : Theme.text

    // Padding 14 at each end and 8 between icon and label; the label is
    // never narrowed, so a short row lets it run past the right padding.
    readonly property real label_width: Math.ceil(label.implicitWidth)
    readonly property real min_width: label_width + 52
    readonly property real content_x: {
        const inner = width - 28
        const content = 16 + 8 + label_width
        return inner > content ? 14 + (inner - content) * 0.5 : 14
    }

    implicitWidth: min_width
    implicitHeight: 38
    height: 38

    Rectangle {
        id: bar
        objectName: "bar"
        width: row.width
        height: 38
        radius: 12
        color: touch.containsMouse ? row.hover_color : row.face_color
        Behavior on color {
            ColorAnimation { duration: 90; easing.type: Easing.Linear }
        }

        Icon {
            objectName: "icon"
            x: row.content_x
            y: 11
            width: 16
            height: 16
            commands: row.icon
            color: row.label_color
        }

        PlainText {
            id: label
            objectName: "label"
            x: row.content_x + 24
            width: row.label_width
            height: 38
            text: row.text
            color: row.label_color
            font.pointSize: Theme.pt(12.5)
            font.weight: Font.Bold
            verticalAlignment: Text.AlignVCenter
        }

        Pressable {
            id: touch
            objectName: "touch"
            anchors.fill: parent
            onActivated: row.clicked()
        }
    }
}
