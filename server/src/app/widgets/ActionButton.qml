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

    implicitWidth: Math.max(content.width, otherCaption.advanceWidth + (icon !== "" ? 24 : 0)) + 28
    // The label alone, for rows that decide whether their icons fit.
    readonly property real label_width: caption.implicitWidth
    // The wider of its label and `other_text`.
    readonly property real widest_label: Math.max(caption.implicitWidth, otherCaption.advanceWidth)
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
            width: caption.implicitWidth + (button.icon !== "" ? 24 : 0)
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

            Text {
                id: caption
                objectName: "caption"
                x: button.icon !== "" ? 24 : 0
                height: parent.height
                text: button.text
                textFormat: Text.PlainText
                color: button.label_color
                font.pointSize: Theme.pt(12.5)
                font.weight: Font.Bold
                verticalAlignment: Text.AlignVCenter
                Accessible.role: Accessible.StaticText
                Accessible.name: text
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

    TextMetrics {
        id: otherCaption
        text: button.other_text
        font: caption.font
    }
}
