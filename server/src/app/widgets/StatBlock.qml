import QtQuick
import Torvi

Item {
    id: block

    property string label: ""
    property string value_text: ""
    property string caption: ""
    property real fraction: -1
    property color bar_color: Theme.accent

    // Texts have no stretch of their own, so the box rule gives a taller
    // block's extra height to the three text cells in equal shares.
    readonly property var _cells: BoxLayout.solve({ length: height, spacing: 4 }, [
        { min: heading.implicitHeight, pref: heading.implicitHeight },
        { min: figure.implicitHeight, pref: figure.implicitHeight },
        { fixed: 6 },
        { min: captionText.implicitHeight, pref: captionText.implicitHeight }
    ])

    implicitWidth: Math.max(heading.implicitWidth, figure.implicitWidth, captionText.implicitWidth)
    implicitHeight: heading.implicitHeight + figure.implicitHeight + 6 + captionText.implicitHeight + 12

    Item {
        id: stack
        width: block.width
        height: block.height

        SectionLabel {
            id: heading
            objectName: "heading"
            y: block._cells[0].pos
            height: block._cells[0].size
            width: parent.width
            text: block.label
            font.pointSize: Theme.pt(10.5)
            elide: Text.ElideRight
        }

        TitleText {
            id: figure
            objectName: "figure"
            y: block._cells[1].pos
            height: block._cells[1].size
            width: parent.width
            text: block.value_text
            font.pixelSize: 18
            elide: Text.ElideRight
        }

        Item {
            objectName: "barGroup"
            y: block._cells[2].pos
            width: parent.width
            height: 6
            opacity: block.fraction >= 0 ? 1.0 : 0.35

            ProgressBar {
                objectName: "bar"
                width: parent.width
                value: Math.max(block.fraction, 0)
                fill_color: block.bar_color
            }
        }

        MutedText {
            id: captionText
            objectName: "captionText"
            y: block._cells[3].pos
            height: block._cells[3].size
            width: parent.width
            text: block.caption
            font.pointSize: Theme.pt(11)
        }
    }
}
