import QtQuick
import Torvi

// One conversation of the list. `item` is its model row; a click selects
// it by id and starts an empty reply.
Item {
    id: row

    property var item: null
    // The list's first row; the list's one Tab stop unless the open
    // conversation is in the list, which is then.
    property bool first: false
    property bool selection_listed: false

    readonly property var rowId: row.item ? row.item.id : undefined
    readonly property string title: row.item && row.item.title ? row.item.title : ""
    readonly property string app: row.item && row.item.app ? row.item.app : ""
    readonly property string time: row.item && row.item.time ? row.item.time : ""
    readonly property string text: row.item && row.item.text ? row.item.text : ""
    readonly property string replied: row.item && row.item.replied_text ? row.item.replied_text : ""
    readonly property bool canReply: !!(row.item && row.item.can_reply)
    readonly property bool unread: !!(row.item && row.item.unread)
    readonly property bool selected: row.rowId !== undefined && MainWindow.selected_conversation === row.rowId // qmllint disable type
    // Both eliding texts can shrink to their ellipsis; the time never shrinks.
    readonly property real minimum_width: 64 + Math.max(Math.min(ellipsis.implicitWidth, titleText.implicitWidth)
                                                        + 6 + timeText.implicitWidth,
                                                        Math.min(ellipsis.implicitWidth, preview.implicitWidth)
                                                        + (row.unread ? 14 : 0))

    height: 58
    implicitHeight: 58

    Rectangle {
        objectName: "background"
        anchors.fill: parent
        radius: 12
        color: row.selected ? Theme.accentTint : touch.containsMouse ? Theme.raised : "transparent"
    }

    IconTile {
        objectName: "badge"
        x: 10
        y: 12
        size: 34
        icon_size: 17
        icon_color: row.canReply ? Theme.green : Theme.blue
        icon: row.canReply
              ? "M4 5 H20 C21.1 5 22 5.9 22 7 V15 C22 16.1 21.1 17 20 17 H9 L4 21 V17 C2.9 17 2 16.1 2 15 V7 C2 5.9 2.9 5 4 5 Z M7 10 H17 M7 13 H13"
              : "M6 16 V11 C6 7.7 8.7 5 12 5 C15.3 5 18 7.7 18 11 V16 L19.5 18 H4.5 Z M10 21 H14"
    }

    Item {
        id: textColumn
        x: 54
        width: Math.max(0, row.width - 64)
        height: 58

        readonly property real firstHeight: Math.max(titleText.implicitHeight, timeText.implicitHeight)
        readonly property real secondHeight: Math.max(preview.implicitHeight, row.unread ? 8 : 0)
        readonly property real lineTop: (58 - firstHeight - 1 - secondHeight) / 2

        TitleText {
            id: titleText
            objectName: "title"
            // Who wrote, as the phone names them.
            readonly property bool fromOutside: true
            y: textColumn.lineTop
            width: Math.max(0, textColumn.width - 6 - timeText.width)
            text: row.title !== "" ? row.title : row.app
            font.pixelSize: 13
            elide: Text.ElideRight
        }

        PlainText {
            id: timeText
            objectName: "time"
            x: textColumn.width - width
            y: textColumn.lineTop
            width: implicitWidth
            text: row.time
            color: Theme.dim
            font.pixelSize: 11
        }

        PlainText {
            id: preview
            objectName: "preview"
            // The message itself.
            readonly property bool fromOutside: true
            y: textColumn.lineTop + textColumn.firstHeight + 1 + (textColumn.secondHeight - height) / 2
            width: Math.max(0, textColumn.width - (row.unread ? 14 : 0))
            // A function replacement keeps "$&" and the like in the reply literal.
            text: row.replied !== "" ? qsTr("Você: {}").replace("{}", () => row.replied) : row.text
            color: row.replied !== "" ? Theme.muted : Theme.icon
            font.pixelSize: 12
            elide: Text.ElideRight
        }

        // The row is one Tab stop: its tip holds each of its cut texts.
        Tip {
            text: (titleText.truncated ? titleText.text : "")
                  + (titleText.truncated && preview.truncated ? "\n" : "")
                  + (preview.truncated ? preview.text : "")
            shown: text !== "" && (touch.containsMouse || touch.activeFocus)
        }

        Loader {
            objectName: "UnreadDot"
            x: textColumn.width - 8
            y: textColumn.lineTop + textColumn.firstHeight + 1 + (textColumn.secondHeight - 8) / 2
            active: row.unread
            sourceComponent: Rectangle {
                width: 8
                height: 8
                radius: 4
                color: Theme.accent
            }
        }
    }

    Text {
        id: ellipsis
        visible: false
        text: "…"
        font: titleText.font
    }

    Pressable {
        id: touch
        objectName: "touch"
        anchors.fill: parent
        group: "conversations"
        list_row: true
        first_row: row.selection_listed ? row.selected : row.first
        ring.inset: 0
        onActivated: {
            MainWindow.selected_conversation = row.rowId
            MainWindow.reply_text = ""
            MainWindow.reply_focus_wanted = true
        }
    }
}
