import QtQuick
import Torvi

// One sidebar entry: icon, label and count badge; a click or a key press
// raises `activated`.
Rectangle {
    id: entry

    property string label
    property string iconCommands
    property int pageValue
    property int count: 0
    property Component marker: null
    signal activated()

    readonly property bool selected: Math.abs(MainWindow.page - pageValue) < 1e-6
    readonly property bool hovered: touch.containsMouse
    // The badge asks for its own width, never less than 22.
    readonly property real markerWidth: badge.active ? Math.max(22, badge.item ? (badge.item as Item).implicitWidth : 0) : 0

    width: 188
    height: 42
    radius: 12
    color: selected ? Theme.accentTint : hovered ? Theme.card : "transparent"
    Behavior on color {
        ColorAnimation { duration: 90; easing.type: Easing.Linear }
    }

    Item {
        objectName: "iconBox"
        x: 12
        width: 20
        height: 42

        Icon {
            objectName: "icon"
            y: 11
            width: 20
            height: 20
            commands: entry.iconCommands
            color: entry.selected ? Theme.accent : Theme.soft
        }
    }

    PlainText {
        objectName: "label"
        x: 44
        width: badge.active ? 122 - entry.markerWidth : 134
        height: 42
        text: entry.label
        font.pointSize: Theme.pt(13.5)
        font.weight: Font.DemiBold
        verticalAlignment: Text.AlignVCenter
        color: entry.selected || entry.hovered ? Theme.text : Theme.soft
    }

    Loader {
        id: badge
        objectName: "badge"
        active: entry.count > 0
        x: 178 - entry.markerWidth
        width: entry.markerWidth
        height: 42
        sourceComponent: entry.marker
        onLoaded: if ("count" in item) item.count = Qt.binding(() => entry.count)
    }

    // Up and Down move between the entries as Tab does.
    Pressable {
        id: touch
        objectName: "touch"
        anchors.fill: parent
        group: "nav"
        onActivated: entry.activated()
    }
}
