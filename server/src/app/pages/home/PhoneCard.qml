import QtQuick
import Torvi

// The Home page's phone card: name, state tag, then the hint or the figures.
Card {
    id: phoneCard

    // The phone is paired and sends its figures (state 2).
    readonly property bool reporting: Math.abs(MainWindow.phone_card_state - 2) < 1e-6

    border.width: 1
    border.color: phoneCard.reporting ? Theme.greenBorder : "transparent"

    readonly property real inner: width - 28
    readonly property var column: {
        const list = [{ fixed: 26 }]
        // The hint wraps into the free height and elides its last line there.
        if (hint.item) list.push({ min: 0, pref: 0, stretch: 1 })
        if (figures.item) list.push({ min: (figures.item as Item).implicitHeight, pref: (figures.item as Item).implicitHeight, stretch: 1 })
        if (network.item) list.push({ fixed: 16 })
        return BoxLayout.solve({ length: height, pad_start: 14, pad_end: 12, spacing: 9 }, list)
    }
    // A block's cell, or none while the blocks are still coming.
    function cell(k) { return column[k] || { pos: 0, size: 0 } }
    readonly property var firstRow: {
        const list = [{ fixed: 26 },
                      { min: phoneTitle.implicitWidth, pref: phoneTitle.implicitWidth },
                      { min: 0, pref: phoneName.implicitWidth, stretch: 1 }]
        if (stateTag.item) list.push({ fixed: (stateTag.item as Item).implicitWidth })
        return BoxLayout.solve({ length: inner, spacing: 8 }, list)
    }

    Item {
        objectName: "firstRow"
        x: 14
        y: 14
        width: phoneCard.inner
        height: 26

        IconTile {
            objectName: "badge"
            size: 26
            icon_size: 15
            background: Theme.greenTint
            icon_color: Theme.green
            icon: "M9.5 2.5 H14.5 C15.9 2.5 17 3.6 17 5 V19 C17 20.4 15.9 21.5 14.5 21.5 H9.5 C8.1 21.5 7 20.4 7 19 V5 C7 3.6 8.1 2.5 9.5 2.5 Z M11 18.5 H13"
        }
        SectionLabel {
            id: phoneTitle
            objectName: "phoneTitle"
            x: phoneCard.firstRow[1].pos
            width: phoneCard.firstRow[1].size
            height: 26
            verticalAlignment: Text.AlignVCenter
            text: qsTr("CELULAR")
        }
        TitleText {
            id: phoneName
            objectName: "phoneName"
            x: phoneCard.firstRow[2].pos
            width: phoneCard.firstRow[2].size
            height: 26
            text: MainWindow.phone_card_name
            font.pixelSize: 13
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            // The phone's own name while one is there.
            readonly property bool fromOutside: MainWindow.phone_present

            TipArea {
                anchors.fill: parent
                text: phoneName.text
                cut: phoneName.truncated
            }
        }
        Loader {
            id: stateTag
            objectName: "PhoneStateTag"
            active: MainWindow.thermal_text !== ""
            x: item ? (phoneCard.firstRow[3] || { pos: 0 }).pos : 0
            width: item ? (phoneCard.firstRow[3] || { size: 0 }).size : 0
            height: 26
            sourceComponent: PhoneStateTag {}
        }
    }

    Loader {
        id: hint
        objectName: "PhoneInfoHint"
        active: MainWindow.phone_card_state < 2
        x: 14
        y: item ? phoneCard.cell(1).pos : 0
        width: phoneCard.inner
        height: item ? phoneCard.cell(1).size : 0
        sourceComponent: MutedText {
            objectName: "hintText"
            width: parent.width
            text: MainWindow.phone_card_hint
            wrapMode: Text.WordWrap
            verticalAlignment: Text.AlignVCenter
        }
    }
    Loader {
        id: figures
        objectName: "PhoneInfoCard"
        active: phoneCard.reporting
        x: 14
        y: item ? phoneCard.cell(1).pos : 0
        width: phoneCard.inner
        height: item ? phoneCard.cell(1).size : 0
        sourceComponent: PhoneInfoCard {}
    }
    Loader {
        id: network
        objectName: "PhoneNetworkRow"
        active: phoneCard.reporting && MainWindow.network_text !== ""
        x: 14
        y: item ? phoneCard.cell(phoneCard.column.length - 1).pos : 0
        width: phoneCard.inner
        height: 16
        sourceComponent: PhoneNetworkRow {}
    }
}
