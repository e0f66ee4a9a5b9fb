import QtQuick
import Torvi

Item {
    id: line

    property string icon: ""
    property color icon_color: "transparent"
    property string title: ""
    property string detail: ""
    property real progress: -1
    // The title names something of the desktop's (a sound device): cut, it
    // shows whole under the pointer or the keyboard's focus.
    property bool title_from_outside: false

    readonly property bool _barShown: progress >= 0
    readonly property real _stackHeight: titleText.implicitHeight + 2 + detailText.implicitHeight
        + (_barShown ? 5 : 0)

    implicitWidth: 38 + Math.max(titleText.implicitWidth, detailText.implicitWidth)
    implicitHeight: Math.max(28, _stackHeight)

    IconTile {
        objectName: "tile"
        x: 0
        y: (line.height - 28) / 2
        size: 28
        icon_size: 15
        icon: line.icon
        icon_color: line.icon_color
    }

    // Explicit positions rather than a Column: a positioner only moves its
    // children at the next polish, and the bar must come and go at once.
    Item {
        id: column
        x: 38
        y: Math.max(0, (line.height - line._stackHeight) / 2)
        width: Math.max(0, line.width - 38)
        height: line._stackHeight

        TitleText {
            id: titleText
            objectName: "title"
            width: column.width
            text: line.title
            font.pixelSize: 13
            elide: Text.ElideRight
            readonly property bool fromOutside: line.title_from_outside

            TipArea {
                anchors.fill: parent
                text: titleText.text
                cut: line.title_from_outside && titleText.truncated
            }
        }

        Loader {
            objectName: "barCell"
            active: line._barShown
            y: titleText.implicitHeight + 2
            width: column.width
            height: 3
            sourceComponent: ProgressBar {
                width: parent.width
                height: 3
                value: line.progress // qmllint disable unqualified
            }
        }

        MutedText {
            id: detailText
            objectName: "detail"
            y: titleText.implicitHeight + 2 + (line._barShown ? 5 : 0)
            width: column.width
            text: line.detail
            font.pointSize: Theme.pt(11.5)
            wrapMode: Text.WordWrap
            maximumLineCount: 4
        }
    }
}
