import QtQuick
import Torvi

// The Home page's activity: the session's lines, newest first, in a scrolling list.
Card {
    id: activity

    ModelRows { id: activityRows; model: MainWindow.activity_rows }

    readonly property bool empty: emptyState.item !== null
    readonly property var column: BoxLayout.solve({ length: height, pad_start: 16, pad_end: 8 },
        [...(empty ? [{ fixed: 26 }, { fixed: 30 }] : [{ fixed: 26 }]),
         { min: 0, pref: rowColumn.height, stretch: 1 }])
    readonly property var listCell: column[column.length - 1]

    // A row asks for its time, icon and gaps; its text may elide to nothing.
    readonly property real minWidth: Math.max(activityTitle.implicitWidth + viewFiles.implicitWidth, 74) + 32
    readonly property real prefWidth: Math.max(activityTitle.implicitWidth + viewFiles.implicitWidth,
                                               empty ? (emptyState.item as Item).implicitWidth : 0, 74) + 32
    readonly property real minHeight: empty ? 80 : 50
    readonly property real prefHeight: empty ? 80 : 50 + rowColumn.height
    // The width of a line's text at the window's smallest size.
    readonly property real lineRoom: 180

    Item {
        objectName: "activityHeader"
        x: 16
        y: 16
        width: activity.width - 32
        height: 26

        SectionLabel {
            id: activityTitle
            objectName: "activityTitle"
            width: Math.max(0, parent.width - viewFiles.implicitWidth)
            height: 26
            verticalAlignment: Text.AlignVCenter
            text: qsTr("ATIVIDADE")
        }
        PlainText {
            id: viewFiles
            objectName: "viewFiles"
            x: parent.width - implicitWidth
            width: implicitWidth
            height: 26
            text: qsTr("Ver arquivos")
            color: Theme.accent
            font.pixelSize: 12
            font.weight: Font.DemiBold
            verticalAlignment: Text.AlignVCenter

            Pressable {
                objectName: "viewFilesTouch"
                anchors.fill: parent
                ring.corner: 4
                onActivated: MainWindow.page = Pages.Files
            }
        }
    }

    Loader {
        id: emptyState
        objectName: "ActivityEmptyState"
        active: activityRows.count === 0
        x: 16
        y: 42
        width: activity.width - 32
        height: 30
        sourceComponent: MutedText {
            objectName: "emptyText"
            width: parent.width
            height: 30
            verticalAlignment: Text.AlignVCenter
            text: qsTr("Nada ainda nesta sessão.")
        }
    }

    // The list never sets its own scroll position, so a refresh that
    // replaces rows leaves it where the user put it.
    Flickable {
        id: list
        objectName: "ActivityList"
        x: 16
        y: activity.listCell.pos
        width: activity.width - 32
        height: activity.listCell.size
        clip: true
        contentWidth: Math.max(width, 74)
        contentHeight: rowColumn.height
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: rowColumn
            objectName: "ActivityColumn"
            width: list.contentWidth

            Repeater {
                id: rowRepeater
                objectName: "ActivityRows"
                model: MainWindow.activity_rows
                delegate: ActivityRow {
                    required property int index
                    required property var model
                    width: parent.width
                    time: model.time || ""
                    text: model.text || ""
                    icon: model.icon || ""
                    color: model.color || Theme.icon
                    first: index === 0
                    // qmllint disable unqualified
                    text_room: activity.lineRoom
                    // qmllint enable unqualified
                }
            }
        }
    }
}
