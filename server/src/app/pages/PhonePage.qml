import QtQuick
import Torvi

// The Phone page: the pairing card with its three actions, and the two cards
// of the phone's switches. Everything it shows or keeps lives in the root.
Item {
    id: page
    objectName: "PhonePage"

    readonly property real contentWidth: width - 44
    readonly property var pageBox: ({ length: height, pad_start: 20, pad_end: 20, spacing: 14 })
    readonly property var pageCells: [
        { fixed: 34 }, { fixed: phoneCard.height },
        { min: Math.max(capabilities.minimum_height, notifications.minimum_height),
          pref: Math.max(capabilities.minimum_height, notifications.minimum_height), stretch: 1 }
    ]
    readonly property var rows: BoxLayout.solve(pageBox, pageCells)
    readonly property real minimum_height: { const c = BoxLayout.along_constraint(pageBox, pageCells); return c.min }

    PageHeader {
        objectName: "page_header"
        x: 22
        y: page.rows[0].pos
        width: page.contentWidth
        height: 34
        title: qsTr("Celular")
        subtitle: ""
    }

    Card {
        id: phoneCard
        objectName: "phone_card"
        x: 22
        y: page.rows[1].pos
        width: page.contentWidth
        // 96, or taller when its texts need more lines than the 64 px column
        // holds; the badge and the buttons stay at the top.
        height: Math.max(96, textColumn.needed + 32)
        color: Theme.accentGround
        border.width: 1
        border.color: Theme.accentBorder

        // A label is as wide as its text, rounded up; only the buttons with
        // an icon take a share of the surplus. Each button asks for its wider
        // label, so that a label that changes (the alarm, the armed forget)
        // moves nothing in the row: the forget button is as wide as its
        // confirmation in two lines. Where the test and find buttons on one
        // line would leave the texts less than they need (up to `textRoom`),
        // they too take the width their labels need in two lines.
        function buttonCell(button) {
            if (twoLineLabels || button === forgetButton) return { fixed: button.two_line_width }
            const w = Math.ceil(button.implicitWidth)
            return { min: w, pref: w, stretch: button.icon !== "" ? 1 : 0 }
        }
        readonly property real textRoom: 150
        readonly property real textNeed: Math.max(pairingLine.implicitWidth, securityLine.implicitWidth / 2 + 16)
        readonly property bool twoLineLabels: 32 + 56 + 4 * 14 + Math.min(textRoom, textNeed) + Math.ceil(testButton.widest_label + 28)
            + Math.ceil(findButton.widest_label + 28) + forgetButton.two_line_width > width

        // The test and find buttons show their icons while the title line,
        // and the status line in its two lines, still get their width beside
        // them.
        readonly property bool roomy: !twoLineLabels && 32 + 56 + 4 * 14 + forgetButton.two_line_width
            + Math.ceil(testButton.widest_label + 52) + Math.ceil(findButton.widest_label + 52)
            + textNeed <= width

        readonly property var cells: BoxLayout.solve({ length: width, pad_start: 16, pad_end: 16, spacing: 14 },
            [{ fixed: 56 }, textCell, buttonCell(testButton), buttonCell(findButton), buttonCell(forgetButton)])
        readonly property var textCell: ({ min: 0, stretch: 1,
            pref: Math.max(pairingLine.implicitWidth, securityLine.implicitWidth, countLine.implicitWidth) })

        IconTile {
            objectName: "device_badge"
            x: phoneCard.cells[0].pos
            y: 16
            size: 56
            icon_size: 28
            background: Theme.accentTint
            icon_color: Theme.accent
            icon: "M9.5 2.5 H14.5 C15.9 2.5 17 3.6 17 5 V19 C17 20.4 15.9 21.5 14.5 21.5 H9.5 C8.1 21.5 7 20.4 7 19 V5 C7 3.6 8.1 2.5 9.5 2.5 Z M11 18.5 H13"
        }

        Item {
            id: textColumn
            objectName: "card_text_column"
            x: phoneCard.cells[1].pos
            y: 16
            width: phoneCard.cells[1].size
            height: phoneCard.height - 32

            readonly property real needed: pairingLine.implicitHeight + securityLine.implicitHeight
                                           + countLine.implicitHeight + 4
            readonly property var lines: BoxLayout.solve({ length: height, spacing: 2, align: "center" },
                [{ fixed: pairingLine.implicitHeight }, { fixed: securityLine.implicitHeight },
                 { fixed: countLine.implicitHeight }])

            TitleText {
                id: pairingLine
                objectName: "pairing_line"
                y: textColumn.lines[0].pos
                width: textColumn.width
                text: MainWindow.pairing_text
                font.pixelSize: 18
                // A name or "no phone" takes a second line before it elides.
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            PlainText {
                id: securityLine
                objectName: "security_line"
                y: textColumn.lines[1].pos
                width: textColumn.width
                text: MainWindow.pairing_status_text
                font.pixelSize: 12
                color: Theme.soft
                // The status and the key lines take a second line before they elide.
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            MutedText {
                id: countLine
                objectName: "count_line"
                y: textColumn.lines[2].pos
                width: textColumn.width
                text: MainWindow.pairing_detail_text
                wrapMode: Text.WordWrap
                maximumLineCount: 3
            }
        }

        ActionButton {
            id: testButton
            objectName: "test_button"
            x: phoneCard.cells[2].pos
            y: 16
            width: phoneCard.cells[2].size
            height: 64
            face_height: 38
            text: qsTr("Aviso de teste")
            icon: phoneCard.roomy ? "M6 16 V11 C6 7.7 8.7 5 12 5 C15.3 5 18 7.7 18 11 V16 L19.5 18 H4.5 Z M10 21 H14" : ""
            enabled: MainWindow.phone_present && MainWindow.phone_paired
            onClicked: MainWindow.send_test_notification()
        }
        ActionButton {
            id: findButton
            objectName: "find_button"
            x: phoneCard.cells[3].pos
            y: 16
            width: phoneCard.cells[3].size
            height: 64
            face_height: 38
            text: MainWindow.find_phone_active ? qsTr("Parar alarme") : qsTr("Encontrar")
            other_text: MainWindow.find_phone_active ? qsTr("Encontrar") : qsTr("Parar alarme")
            icon: phoneCard.roomy ? "M10 3 H14 C15.1 3 16 3.9 16 5 V19 C16 20.1 15.1 21 14 21 H10 C8.9 21 8 20.1 8 19 V5 C8 3.9 8.9 3 10 3 Z M4.5 9 C3.5 11 3.5 13 4.5 15 M19.5 9 C20.5 11 20.5 13 19.5 15" : ""
            enabled: MainWindow.phone_present && MainWindow.phone_paired
            onClicked: MainWindow.find_phone(!MainWindow.find_phone_active)
        }
        // Two presses: the first arms it, the second within the root's
        // confirmation time forgets every pairing.
        ActionButton {
            id: forgetButton
            objectName: "forget_button"
            x: phoneCard.cells[4].pos
            y: 16
            width: phoneCard.cells[4].size
            height: 64
            face_height: 38
            tone: 2
            text: MainWindow.forget_armed ? qsTr("Confirmar: esquecer todos") : qsTr("Esquecer")
            other_text: MainWindow.forget_armed ? qsTr("Esquecer") : qsTr("Confirmar: esquecer todos")
            enabled: MainWindow.has_paired_phones
            onClicked: {
                if (MainWindow.forget_armed) {
                    MainWindow.forget_armed = false
                    MainWindow.forget_pairings()
                } else {
                    MainWindow.forget_armed = true
                }
            }
        }
    }

    Item {
        id: sectionsRow
        objectName: "sections_row"
        x: 22
        y: page.rows[2].pos
        width: page.contentWidth
        height: page.rows[2].size

        readonly property var cells: BoxLayout.solve({ length: width, spacing: 12 },
            [capabilities.widthCell, notifications.widthCell])

        CapabilitiesCard {
            id: capabilities
            objectName: "capabilities_card"
            x: sectionsRow.cells[0].pos
            width: sectionsRow.cells[0].size
            height: sectionsRow.height
        }

        NotificationsCard {
            id: notifications
            objectName: "notifications_card"
            x: sectionsRow.cells[1].pos
            width: sectionsRow.cells[1].size
            height: sectionsRow.height
        }
    }
}
