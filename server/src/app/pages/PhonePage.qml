import QtQuick
import Torvi

// The Phone page: the pairing card with its three actions, and the two cards
// of the phone's switches. Everything it shows or keeps lives in the root.
Item {
    id: page
    objectName: "PhonePage"

    // A row's cell in its card: at least 54 high, its own height when taller.
    function rowCell(row) {
        const h = Math.max(54, row.implicitHeight)
        return { min: 54, pref: h, max: h }
    }

    // The card's column keeps its cells at their heights from the top.
    function cardBox(height) { return { length: height, pad_start: 16, pad_end: 16 } }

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

        Card {
            id: capabilities
            objectName: "capabilities_card"
            x: sectionsRow.cells[0].pos
            width: sectionsRow.cells[0].size
            height: sectionsRow.height

            readonly property var items: [capabilitiesTitle, requirePairingRow, remoteInputRow, deckRow, clipRow]
            readonly property var heights: [{ fixed: 26 }, page.rowCell(requirePairingRow), page.rowCell(remoteInputRow),
                                            page.rowCell(deckRow), page.rowCell(clipRow)]
            readonly property var cells: BoxLayout.solve(page.cardBox(height), heights)
            readonly property real minimum_height: { const c = BoxLayout.along_constraint(page.cardBox(height), heights); return c.min }
            readonly property var widthCell: ({
                min: 32 + 50, stretch: 1,
                pref: 32 + Math.max(capabilitiesTitle.implicitWidth, ...items.slice(1).map(r => r.implicitWidth))
            })

            SectionLabel {
                id: capabilitiesTitle
                objectName: "capabilities_title"
                x: 16
                y: capabilities.cells[0].pos
                width: capabilities.width - 32
                height: 26
                text: qsTr("O QUE O CELULAR PODE FAZER")
            }
            SettingRow {
                id: requirePairingRow
                objectName: "require_pairing_row"
                x: 16
                y: capabilities.cells[1].pos
                width: capabilities.width - 32
                height: capabilities.cells[1].size
                key: "require_pairing"
                title: qsTr("Exigir pareamento")
                hint: qsTr("Só celulares pareados transmitem e controlam o PC")
            }
            SettingRow {
                id: remoteInputRow
                objectName: "remote_input_row"
                x: 16
                y: capabilities.cells[2].pos
                width: capabilities.width - 32
                height: capabilities.cells[2].size
                key: "remote_input"
                title: qsTr("Mouse e teclado")
                hint: qsTr("Trackpad, movimento e teclado pelo celular")
                failure: MainWindow.remote_input_failure
            }
            SettingRow {
                id: deckRow
                objectName: "deck_row"
                x: 16
                y: capabilities.cells[3].pos
                width: capabilities.width - 32
                height: capabilities.cells[3].size
                key: "deck"
                // A name, the same in every language.
                title: "Deck"
                hint: qsTr("Atalhos, programas, OBS, brilho do monitor")
                failure: MainWindow.deck_failure
            }
            SettingRow {
                id: clipRow
                objectName: "clip_auto_row"
                x: 16
                y: capabilities.cells[4].pos
                width: capabilities.width - 32
                height: capabilities.cells[4].size
                key: "clip_auto"
                title: qsTr("Copiar no PC → celular")
                hint: qsTr("Texto e imagens que você copia aqui vão para o celular")
                failure: MainWindow.clip_auto_failure
            }
        }

        Card {
            id: notifications
            objectName: "notifications_card"
            x: sectionsRow.cells[1].pos
            width: sectionsRow.cells[1].size
            height: sectionsRow.height

            readonly property Item pauseRow: callPause.item as Item
            readonly property var heights: [
                { fixed: 26 }, page.rowCell(notifShowRow), page.rowCell(notifSoundRow), page.rowCell(notifCallsRow),
                page.rowCell(callDuckRow),
                ...(pauseRow ? [page.rowCell(pauseRow)] : []), { fixed: 54 }
            ]
            readonly property var cells: BoxLayout.solve(page.cardBox(height), heights)
            readonly property real minimum_height: { const c = BoxLayout.along_constraint(page.cardBox(height), heights); return c.min }
            readonly property var widthCell: ({
                min: 32 + 50, stretch: 1,
                pref: 32 + Math.max(notificationsTitle.implicitWidth, notifShowRow.implicitWidth,
                                    notifSoundRow.implicitWidth, notifCallsRow.implicitWidth,
                                    callDuckRow.implicitWidth, pauseRow ? pauseRow.implicitWidth : 0,
                                    todayLabel.implicitWidth, todayValue.implicitWidth)
            })

            SectionLabel {
                id: notificationsTitle
                objectName: "notifications_title"
                x: 16
                y: notifications.cells[0].pos
                width: notifications.width - 32
                height: 26
                text: qsTr("NOTIFICAÇÕES DO CELULAR")
            }
            SettingRow {
                id: notifShowRow
                objectName: "notif_show_row"
                x: 16
                y: notifications.cells[1].pos
                width: notifications.width - 32
                height: notifications.cells[1].size
                key: "notif_show"
                title: qsTr("Mostrar na área de trabalho")
                subtitle: qsTr("O que aparece e o texto: escolha no celular")
            }
            SettingRow {
                id: notifSoundRow
                objectName: "notif_sound_row"
                x: 16
                y: notifications.cells[2].pos
                width: notifications.width - 32
                height: notifications.cells[2].size
                key: "notif_sound"
                title: qsTr("Som")
                // Says what the switch does, not what it is: it sits beside a switch that may be on.
                subtitle: qsTr("Se desligado, chegam em silêncio")
            }
            SettingRow {
                id: notifCallsRow
                objectName: "notif_calls_row"
                x: 16
                y: notifications.cells[3].pos
                width: notifications.width - 32
                height: notifications.cells[3].size
                key: "notif_calls"
                title: qsTr("Ligações em destaque")
                subtitle: qsTr("Quem liga aparece com som, mesmo com o resto desligado")
            }
            SettingRow {
                id: callDuckRow
                objectName: "call_duck_row"
                x: 16
                y: notifications.cells[4].pos
                width: notifications.width - 32
                height: notifications.cells[4].size
                key: "call_duck"
                title: qsTr("Ligação abaixa o som do PC")
                subtitle: qsTr("Alto-falantes a 20 % e de volta ao desligar")
            }
            Loader {
                id: callPause
                objectName: "CallPauseRow"
                active: MainWindow.call_duck
                x: 16
                y: active ? notifications.cells[5].pos : 0
                width: notifications.width - 32
                height: active ? notifications.cells[5].size : 0
                sourceComponent: callPauseRow
            }

            Item {
                id: todayBlock
                objectName: "today_block"
                readonly property var cell: notifications.cells[notifications.cells.length - 1]
                x: 16
                y: cell.pos
                width: notifications.width - 32
                height: 54

                readonly property var lines: BoxLayout.solve({ length: 54, spacing: 1, align: "center" },
                    [{ fixed: todayLabel.implicitHeight }, { fixed: todayValue.implicitHeight }])

                Divider {
                    objectName: "today_divider"
                    width: todayBlock.width
                }
                TitleText {
                    id: todayLabel
                    objectName: "today_label"
                    y: todayBlock.lines[0].pos
                    width: todayBlock.width
                    text: qsTr("Hoje")
                    font.pointSize: Theme.pt(13.5)
                    elide: Text.ElideRight
                }
                MutedText {
                    id: todayValue
                    objectName: "today_value"
                    y: todayBlock.lines[1].pos
                    width: todayBlock.width
                    text: MainWindow.notifications_today
                }
            }
        }
    }

    Component {
        id: callPauseRow
        SettingRow {
            key: "call_pause"
            title: qsTr("Pausar em vez de abaixar")
            subtitle: qsTr("Pausa música e vídeos do PC e retoma no fim da ligação")
        }
    }
}
