import QtQuick
import Torvi

// The PC-sound switch with the phone link's round trip, the stream's rate
// while it runs and the last minute's round-trip graph.
Item {
    id: card

    // What the connection card's row gives this card, as the box rule reads it.
    readonly property var constraint: BoxLayout.along_constraint({ spacing: 20 }, _cells)

    readonly property var _cells: {
        const cells = [
            { min: Math.max(soundCaption.implicitWidth, 38), pref: Math.max(soundCaption.implicitWidth, 38) },
            { min: Math.max(rttCaption.implicitWidth, rttValue.implicitWidth),
              pref: Math.max(rttCaption.implicitWidth, rttValue.implicitWidth) }
        ]
        if (rate.item)
            cells.push({ min: (rate.item as Item).implicitWidth, pref: (rate.item as Item).implicitWidth })
        // The graph gives way (it is drawn stretched) rather than run past
        // the card, down to a width that still shows the minute's line.
        cells.push({ min: graphLeast, pref: 128, max: 128, stretch: 1 })
        return cells
    }
    readonly property var _placed: BoxLayout.solve({ length: width, spacing: 20 }, _cells)
    readonly property var _graphCell: _placed[_placed.length - 1]

    readonly property real graphLeast: 64

    implicitWidth: constraint.pref
    height: 54

    Item {
        objectName: "switchColumn"
        x: card._placed[0].pos
        width: card._placed[0].size
        height: 54

        SectionLabel {
            id: soundCaption
            objectName: "soundCaption"
            y: (54 - implicitHeight - 28) / 2
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: qsTr("SOM NO CELULAR")
        }

        SettingSwitch {
            objectName: "soundSwitch"
            x: parent.width / 2 - 19
            y: soundCaption.y + soundCaption.implicitHeight + 6
            key: "streaming"
            setter: "set_pc_sound"
        }
    }

    Item {
        objectName: "rttColumn"
        x: card._placed[1].pos
        width: card._placed[1].size
        height: 54

        SectionLabel {
            id: rttCaption
            objectName: "rttCaption"
            y: (54 - implicitHeight - rttValue.implicitHeight) / 2
            width: parent.width
            horizontalAlignment: Text.AlignRight
            text: "RTT"
        }
        TitleText {
            id: rttValue
            objectName: "rttValue"
            y: rttCaption.y + rttCaption.implicitHeight
            width: parent.width
            horizontalAlignment: Text.AlignRight
            text: MainWindow.latency_text
            font.pixelSize: 17
        }
    }

    Loader {
        id: rate
        objectName: "SoundRateRow"
        active: MainWindow.streaming
        x: item ? (card._placed[2] || { pos: 0 }).pos : 0
        width: item ? (card._placed[2] || { size: 0 }).size : 0
        height: 54
        sourceComponent: SoundRateRow { width: parent.width }
    }

    Item {
        objectName: "graphBox"
        readonly property real usable_width: card.graphLeast
        x: card._graphCell.pos
        y: 7
        width: card._graphCell.size
        height: 40

        Loader {
            objectName: "RttGraph"
            anchors.fill: parent
            active: MainWindow.latency_chart !== ""
            sourceComponent: RttGraph {}
        }
    }
}
