import QtQuick
import Torvi

// A rounded card with its small title; its rows stack under the title.
Card {
    id: card

    property string title: ""
    default property alias rows: column.data
    // Title, rows and the paddings: the height the card needs.
    readonly property real content_height: 16 + 26 + column.implicitHeight + 16
    // The widest of the title and the rows' preferred widths, and the paddings.
    implicitWidth: {
        let widest = cardTitle.implicitWidth
        for (let i = 0; i < column.children.length; ++i)
            widest = Math.max(widest, column.children[i].implicitWidth)
        return widest + 32
    }

    SectionLabel {
        id: cardTitle
        objectName: "cardTitle"
        x: 16
        y: 16
        width: card.width - 32
        height: 26
        text: card.title
    }

    Column {
        id: column
        x: 16
        y: 42
        width: card.width - 32
    }
}
