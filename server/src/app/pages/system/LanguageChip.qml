import QtQuick
import Torvi

// One language on the chip track; filled while it is the language in force.
Rectangle {
    id: chip

    property string code: ""
    property string label: ""
    readonly property bool selected: MainWindow.language === code
    // The track's one Tab stop: the language in force, else the first.
    property bool tab_stop: selected

    width: Math.max(caption.implicitWidth + 16, 34)
    height: 24
    radius: 12
    color: selected ? Theme.accent : touch.containsMouse ? Theme.raised : "transparent"

    PlainText {
        id: caption
        objectName: "caption"
        x: (chip.width - width) / 2
        y: (24 - height) / 2
        text: chip.label
        color: chip.selected ? Theme.textOnAccent : Theme.icon
        font.pointSize: Theme.pt(11.5)
        font.weight: Font.Bold
    }

    Pressable {
        id: touch
        objectName: "touch"
        anchors.fill: parent
        group: "languages"
        list_row: true
        horizontal: true
        first_row: chip.tab_stop
        onActivated: MainWindow.language_changed(chip.code)
    }
}
