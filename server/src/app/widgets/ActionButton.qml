import QtQuick

Item {
    id: button

    property string text: ""
    property int tone: 0
    property string icon: ""
    // A disabled button still shows the hover colour but passes no click on.
    // Declared here on purpose: the item's own `enabled` would also stop hover.
    property bool enabled: true
    property color face_color: tone === 1 ? "#22D3EE" : tone === 2 ? "#24FF8A80" : tone === 3 ? "#0F1728" : "#1F2C44"
    property color hover_color: tone === 1 ? "#4FDDF2" : tone === 2 ? "#40FF8A80" : tone === 3 ? "#1F2C44" : "#26365A"
    property color label_color: tone === 1 ? "#06202A" : tone === 2 ? "#FF8A80" : "#E8EEF8"
    // The face is centred in the button's height (a 38 px face in a 64 px column).
    property real face_height: height
    signal clicked()

    implicitWidth: content.width + 28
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
                font.pointSize: 12.5 * 0.75
                font.weight: Font.Bold
                verticalAlignment: Text.AlignVCenter
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        MouseArea {
            id: touch
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: button.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
            onClicked: if (button.enabled) button.clicked()
        }
    }
}
