import QtQuick
import Torvi

// The Home page's connection card: server and phone state, and the sound strip.
Card {
    id: connection

    border.width: 1
    color: MainWindow.phone_present ? Theme.accentGround : Theme.card
    border.color: MainWindow.phone_present ? Theme.accentBorder : "transparent"

    readonly property bool notice: MainWindow.notice_text !== ""
    readonly property var rowBox: ({ length: width, pad_start: 16, pad_end: 16, spacing: 16 })
    // The texts and the sound strip, without the badge.
    readonly property var rowCells: {
        const titleRow = 17 + statusTitle.implicitWidth
        const list = [{ min: titleRow, pref: Math.max(titleRow, detail.implicitWidth), stretch: 1 }]
        if (soundCard.item) list.push(soundCard.item.constraint)
        return list
    }
    // The badge only shows; where the texts and the strip at their least
    // need its room, it gives way.
    readonly property bool badgeShown: BoxLayout.along_constraint(rowBox, [{ fixed: 52 }, ...rowCells]).min <= width
    readonly property var cells: badgeShown
        ? BoxLayout.solve(rowBox, [{ fixed: 52 }, ...rowCells])
        : [{ pos: 16, size: 0 }, ...BoxLayout.solve(rowBox, rowCells)]

    IconTile {
        objectName: "badge"
        visible: connection.badgeShown
        x: 16
        y: 16
        size: 52
        icon_size: 26
        icon: "M2 12 H5 L8 5 L12 19 L15 10 L17 15 H22"
        background: MainWindow.phone_present ? Theme.accentTint : Theme.tile
        icon_color: MainWindow.phone_present ? Theme.accent : Theme.muted
    }

    Item {
        id: texts
        objectName: "textColumn"
        x: connection.cells[1].pos
        y: 16
        width: connection.cells[1].size
        height: 54

        readonly property real rowHeight: Math.max(9, statusTitle.implicitHeight)
        readonly property real stackTop: (54 - rowHeight - 3 - detail.implicitHeight) / 2

        Rectangle {
            objectName: "dot"
            y: texts.stackTop + (texts.rowHeight - 9) / 2
            width: 9
            height: 9
            radius: 5
            color: !MainWindow.server_on ? Theme.dim : MainWindow.phone_present ? Theme.green : Theme.amber
        }
        TitleText {
            id: statusTitle
            objectName: "statusTitle"
            x: 17
            y: texts.stackTop
            width: Math.max(0, texts.width - 17)
            height: texts.rowHeight
            text: MainWindow.status_title
            font.pixelSize: 21
            verticalAlignment: Text.AlignVCenter
        }
        PlainText {
            id: detail
            objectName: "statusDetail"
            // The phone's name and its stream settings.
            readonly property bool fromOutside: !connection.notice && MainWindow.phone_present
            y: texts.stackTop + texts.rowHeight + 3
            width: texts.width
            text: connection.notice ? MainWindow.notice_text : MainWindow.status_detail
            color: connection.notice ? Theme.red : Theme.soft
            font.pixelSize: 12
            elide: Text.ElideRight

            TipArea {
                anchors.fill: parent
                text: detail.text
                cut: detail.truncated
            }
        }
    }

    Loader {
        id: soundCard
        objectName: "PhoneSoundCard"
        active: MainWindow.phone_present
        x: item ? (connection.cells[2] || { pos: 0 }).pos : 0
        y: 16
        width: item ? (connection.cells[2] || { size: 0 }).size : 0
        height: 54
        sourceComponent: PhoneSoundCard {}
    }
}
