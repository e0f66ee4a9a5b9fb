import QtQuick
import Torvi

Item {
    id: row

    property string title: ""
    property string subtitle: ""
    property color subtitle_color: Theme.muted
    property bool checked: false
    signal toggled(bool on)

    readonly property bool _hasSubtitle: subtitle !== ""
    readonly property real _columnHeight: titleText.implicitHeight
        + (_hasSubtitle ? 1 + subtitleText.implicitHeight : 0)

    implicitWidth: Math.max(titleText.implicitWidth, _hasSubtitle ? subtitleText.implicitWidth : 0) + 50
    implicitHeight: Math.max(_columnHeight, 22) + 16

    Divider {
        width: row.width
    }

    Item {
        id: column
        x: 0
        // A column taller than the row starts at the top padding and runs past the bottom.
        y: 8 + Math.max(0, (row.height - 16 - row._columnHeight) / 2)
        width: Math.max(0, row.width - 50)
        height: row._columnHeight

        TitleText {
            id: titleText
            objectName: "titleText"
            width: column.width
            text: row.title
            font.pointSize: Theme.pt(13.5)
            elide: Text.ElideRight
        }

        MutedText {
            id: subtitleText
            objectName: "subtitleText"
            visible: row._hasSubtitle
            y: titleText.implicitHeight + 1
            width: column.width
            text: row.subtitle
            color: row.subtitle_color
            wrapMode: Text.WordWrap
            elide: Text.ElideNone
            clip: true
        }
    }

    Switch {
        id: rowSwitch
        objectName: "switch"
        x: row.width - 38
        y: 8 + (row.height - 16 - 22) / 2
        Binding on checked { value: row.checked }
        onToggled: (on) => {
            row.checked = on
            row.toggled(on)
        }
    }
}
