import QtQuick
import Torvi
import "file_actions_layout.js" as FileActionsLayout

// "Abrir" and "Baixar" of a file row, in a box of 150 px.
Item {
    id: actions

    signal open()
    signal download()

    // The row under the buttons is lit: the faces step up one shade, so
    // that neither sinks into the row's colour.
    property bool row_hovered: false
    // The row's own target: the buttons are reached from it by the arrows.
    property Item row_touch: null
    readonly property Item first_touch: openTouch

    // Both faces stay inside the 150 px: the side paddings give way first,
    // down to 4 px; then the download arrow goes; only then do labels elide.
    readonly property bool showIcon: openLabel.implicitWidth + downloadLabel.implicitWidth + 24 + 16 + 6 <= 150
    readonly property real openContent: openLabel.implicitWidth
    readonly property real downloadContent: (showIcon ? 24 : 0) + downloadLabel.implicitWidth
    readonly property bool labelsFit: openContent + downloadContent + 16 + 6 <= 150
    readonly property var cells: FileActionsLayout.cells(BoxLayout, openContent, downloadContent, labelsFit)

    width: 150
    height: 38

    Rectangle {
        id: openFace
        objectName: "openFace"
        x: actions.cells[0].pos
        y: 5
        width: actions.cells[0].size
        height: 28
        radius: 12
        color: openTouch.containsMouse ? (actions.row_hovered ? Theme.track : Theme.raisedHover)
                                       : (actions.row_hovered ? Theme.raisedHover : Theme.raised)
        Behavior on color { ColorAnimation { duration: 90; easing.type: Easing.Linear } }

        TitleText {
            id: openLabel
            objectName: "openLabel"
            x: (openFace.width - width) / 2
            width: Math.min(implicitWidth, openFace.width - 8)
            height: 28
            elide: Text.ElideRight
            text: qsTr("Abrir")
            font.pointSize: Theme.pt(12.5)
            verticalAlignment: Text.AlignVCenter
        }
        Pressable {
            id: openTouch
            objectName: "openTouch"
            anchors.fill: parent
            in_row: actions.row_touch
            arrow_right: downloadTouch
            ring.inset: 0
            onActivated: actions.open()
        }
    }

    Rectangle {
        id: downloadFace
        objectName: "downloadFace"
        x: actions.cells[1].pos
        y: 5
        width: actions.cells[1].size
        height: 28
        radius: 12
        color: downloadTouch.containsMouse ? (actions.row_hovered ? Theme.raisedHover : Theme.raised) : Theme.tile
        Behavior on color { ColorAnimation { duration: 90; easing.type: Easing.Linear } }

        Item {
            id: downloadContentBox
            width: Math.min(actions.downloadContent, downloadFace.width - 8)
            x: (downloadFace.width - width) / 2
            height: 28

            Icon {
                objectName: "downloadIcon"
                visible: actions.showIcon
                y: 6
                width: 16
                height: 16
                color: Theme.text
                commands: "M12 3 V15 M7 10 L12 15 L17 10 M5 21 H19"
            }
            TitleText {
                id: downloadLabel
                objectName: "downloadLabel"
                x: actions.showIcon ? 24 : 0
                width: Math.min(implicitWidth, downloadContentBox.width - x)
                height: 28
                elide: Text.ElideRight
                text: qsTr("Baixar")
                font.pointSize: Theme.pt(12.5)
                verticalAlignment: Text.AlignVCenter
            }
        }
        Pressable {
            id: downloadTouch
            objectName: "downloadTouch"
            anchors.fill: parent
            in_row: actions.row_touch
            arrow_left: openTouch
            ring.inset: 0
            onActivated: actions.download()
        }
    }
}
