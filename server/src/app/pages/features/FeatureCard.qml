import QtQuick
import Torvi

// The frame all six feature cards share: the rounded card, the header row
// (tile, title, optional right-hand switch or pill) and the card column.
Card {
    id: card

    property string title: ""
    property color tint: Theme.accent
    property string icon: ""
    // Width of the header's right-hand slot; 0 when the card has none.
    property real trailing_width: 0

    readonly property real inner: width - 32
    readonly property real trailing_x: 16 + inner - trailing_width
    readonly property real trailing_y: 16 + (38 - 22) / 2
    readonly property var filler: ({ min: 0, pref: 0, stretch: 1 })

    // Cells of the card column below the header row; a null entry is a block
    // that does not exist and takes neither a cell nor a spacing. The result
    // keeps the entries' order, {pos, size} each (0, 0 for a null).
    function column(list) {
        const present = [{ fixed: 38 }, ...list.filter(c => c !== null)]
        const solved = BoxLayout.solve({ length: height, pad_start: 16, pad_end: 16, spacing: 8 }, present)
        let k = 1
        return list.map(c => c === null ? { pos: 0, size: 0 } : solved[k++])
    }

    // Vertical constraints of a text that takes its own height.
    function textCell(item) {
        return { min: Math.ceil(item.implicitHeight), pref: Math.ceil(item.implicitHeight) }
    }

    IconTile {
        objectName: "tile"
        x: 16
        y: 16
        icon: card.icon
        icon_color: card.tint
    }

    TitleText {
        objectName: "title"
        x: 16 + 50
        y: 16
        width: Math.max(0, card.inner - 50 - (card.trailing_width > 0 ? card.trailing_width + 12 : 0))
        height: 38
        text: card.title
        font.pixelSize: 15
        verticalAlignment: Text.AlignVCenter
    }
}
