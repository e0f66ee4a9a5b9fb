import QtQuick
import Torvi

Item {
    id: button

    property string text: ""
    property int tone: 0
    property string icon: ""
    // A disabled button still shows the hover colour but passes no click on.
    // Declared here on purpose: the item's own `enabled` would also stop hover.
    property bool enabled: true
    property color face_color: tone === 1 ? Theme.accent : tone === 2 ? Theme.redTint : tone === 3 ? Theme.tile : Theme.raised
    property color hover_color: tone === 1 ? Theme.accentHover : tone === 2 ? Theme.redHover : tone === 3 ? Theme.raised : Theme.raisedHover
    property color label_color: tone === 1 ? Theme.textOnAccent : tone === 2 ? Theme.red : Theme.text
    // The face is centred in the button's height (a 38 px face in a 64 px column).
    property real face_height: height
    // A label the button switches to: it asks for the wider of the two, so
    // that the switch moves nothing around it.
    property string other_text: ""
    signal clicked()
    // What takes the keyboard's focus, and where Tab leads from it.
    readonly property Item focus_target: touch
    property alias tab_next: touch.tab_next
    property alias tab_previous: touch.tab_previous

    implicitWidth: Math.max(ownCaption.implicitWidth, otherCaption.implicitWidth) + (icon !== "" ? 24 : 0) + 28
    // The label alone, for rows that decide whether their icons fit.
    readonly property real label_width: ownCaption.implicitWidth
    // The wider of its label and `other_text`.
    readonly property real widest_label: Math.max(ownCaption.implicitWidth, otherCaption.implicitWidth)
    // The width that shows both labels whole in at most two lines (a pixel
    // spare for the layout's rounding): narrower than its label, the button
    // wraps it.
    readonly property real two_line_width: Math.ceil(Math.max(twoLines(text), twoLines(other_text))) + 1
        + (icon !== "" ? 24 : 0) + 28
    function twoLines(label: string): real {
        const words = label.split(" ")
        let best = metrics.advanceWidth(label)
        for (let i = 1; i < words.length; ++i)
            best = Math.min(best, Math.max(metrics.advanceWidth(words.slice(0, i).join(" ")),
                                           metrics.advanceWidth(words.slice(i).join(" "))))
        return best
    }
    implicitHeight: 38

    Rectangle {
        id: face
        objectName: "face"
        width: button.width
        height: button.face_height
        y: (button.height - button.face_height) / 2
        radius: 12
        opacity: button.enabled ? 1 : 0.45
        color: touch.containsMouse ? button.hover_color : button.face_color
        Behavior on color {
            ColorAnimation { duration: 90; easing.type: Easing.Linear }
        }

        Item {
            id: content
            // Centred when there is room; from the left padding when there is not.
            x: Math.max(14, (face.width - width) / 2)
            readonly property real room: Math.max(0, face.width - 28 - (button.icon !== "" ? 24 : 0))
            width: Math.min(ownCaption.implicitWidth, room) + (button.icon !== "" ? 24 : 0)
            height: face.height

            Icon {
                objectName: "icon"
                visible: button.icon !== ""
                width: 16
                height: 16
                y: (parent.height - 16) / 2
                commands: button.icon
                color: button.label_color
            }

            PlainText {
                id: caption
                objectName: "caption"
                x: button.icon !== "" ? 24 : 0
                width: Math.min(ownCaption.implicitWidth, content.room)
                height: parent.height
                text: button.text
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignHCenter
                lineHeight: 0.9
                color: button.label_color
                font.pointSize: Theme.pt(12.5)
                font.weight: Font.Bold
                verticalAlignment: Text.AlignVCenter
            }
        }

        Pressable {
            id: touch
            objectName: "touch"
            anchors.fill: parent
            active: button.enabled
            onActivated: button.clicked()
        }
    }

    // Both labels measured alike, on one line.
    Text {
        id: ownCaption
        visible: false
        text: button.text
        textFormat: Text.PlainText
        font: caption.font
    }
    Text {
        id: otherCaption
        visible: false
        text: button.other_text
        textFormat: Text.PlainText
        font: caption.font
    }
    FontMetrics {
        id: metrics
        font: caption.font
    }
}
