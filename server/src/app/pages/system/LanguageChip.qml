import QtQuick
import Torvi

// One language on the chip track; filled while it is the language in force.
Rectangle {
    id: chip

    property string code: ""
    property string label: ""
    readonly property bool selected: MainWindow.language === code

    width: Math.max(caption.implicitWidth + 16, 34)
    height: 24
    radius: 12
    color: selected ? "#22D3EE" : touch.containsMouse ? "#1F2C44" : "transparent"

    Text {
        id: caption
        objectName: "caption"
        x: (chip.width - width) / 2
        y: (24 - height) / 2
        text: chip.label
        textFormat: Text.PlainText
        color: chip.selected ? "#06202A" : "#C9D3E5"
        font.pointSize: 11.5 * 0.75
        font.weight: Font.Bold
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    MouseArea {
        id: touch
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: MainWindow.language_changed(chip.code)
    }
}
