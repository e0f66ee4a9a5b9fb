import QtQuick
import Torvi

// The "Neste PC" tab: the transfer card, the send / received / backup cards
// and this session's history.
Item {
    id: tab

    // From the window's width, not the measured card: (W − sidebar − margins − gaps) / 3.
    readonly property real cardWidth: (MainWindow.width - 212 - 44 - 24) / 3
    readonly property real inner: cardWidth - 32

    readonly property string arrowDown: "M12 3 V15 M7 10 L12 15 L17 10 M5 21 H19"
    readonly property string arrowUp: "M12 15 V3 M7 8 L12 3 L17 8 M5 21 H19"
    readonly property string externalLink: "M14 4 H20 V10 M20 4 L11 13 M18 14 V19 C18 19.6 17.6 20 17 20 H5 C4.4 20 4 19.6 4 19 V7 C4 6.4 4.4 6 5 6 H10"

    ModelRows { id: historyRows; model: MainWindow.history_rows }

    Card {
        id: transferCard
        objectName: "transferCard"
        width: tab.width
        height: 84

        Item {
            id: transferRow
            objectName: "transferRow"
            x: 16
            y: 16
            width: transferCard.width - 32
            height: 38

            TextMetrics { id: statusEllipsis; font: statusText.font; text: "…" }

            // The Cancel button never shrinks below its content; the texts give way.
            readonly property var cells: BoxLayout.solve({ length: width, spacing: 12 }, [
                { fixed: 38 },
                { min: statusEllipsis.advanceWidth, pref: Math.max(statusText.implicitWidth, detailText.implicitWidth), stretch: 1 },
                ...(cancelLoader.item ? [{ min: (cancelLoader.item as Item).implicitWidth, pref: (cancelLoader.item as Item).implicitWidth, stretch: 1 }] : [])
            ])

            IconTile {
                objectName: "transferTile"
                size: 38
                icon_size: 20
                icon_color: MainWindow.transfer_active || MainWindow.transfer_waiting ? Theme.accent : Theme.muted
                icon: MainWindow.transfer_not_sending ? tab.arrowDown : tab.arrowUp
            }

            Item {
                id: transferTexts
                objectName: "transferTexts"
                x: transferRow.cells[1].pos
                width: transferRow.cells[1].size
                height: 38
                readonly property real pairHeight: statusText.implicitHeight + 1 + detailText.implicitHeight

                TitleText {
                    id: statusText
                    objectName: "transferStatusText"
                    y: (38 - transferTexts.pairHeight) / 2
                    width: transferTexts.width
                    text: MainWindow.transfer_text
                    font.pointSize: Theme.pt(14.5)
                    elide: Text.ElideRight
                    // It names the file on its way while one is.
                    readonly property bool fromOutside: MainWindow.transfer_active || MainWindow.transfer_waiting

                    TipArea {
                        anchors.fill: parent
                        text: statusText.text
                        cut: statusText.truncated
                    }
                }
                MutedText {
                    id: detailText
                    objectName: "transferDetailText"
                    y: statusText.y + statusText.implicitHeight + 1
                    width: transferTexts.width
                    text: MainWindow.transfer_detail_text
                    // A failure names its file first and its reason last:
                    // the name gives way, the reason stays.
                    elide: Text.ElideMiddle
                    readonly property bool fromOutside: true

                    TipArea {
                        anchors.fill: parent
                        text: detailText.text
                        cut: detailText.truncated
                    }
                }
            }

            Loader {
                id: cancelLoader
                objectName: "TransferProgressRow"
                // Also while an offer waits for the phone's accept: cancelling withdraws it.
                active: MainWindow.transfer_active || MainWindow.transfer_waiting
                x: item ? transferRow.cells[2].pos : 0
                width: item ? transferRow.cells[2].size : 0
                height: 38
                sourceComponent: ActionButton {
                    objectName: "cancelButton"
                    tone: 2
                    icon: "M6 6 L18 18 M18 6 L6 18"
                    text: qsTr("Cancelar")
                    onClicked: MainWindow.cancel_transfer()
                }
            }
        }

        Loader {
            objectName: "TransferProgressBar"
            active: MainWindow.transfer_active
            x: 16
            y: 64
            width: transferCard.width - 32
            height: 6
            sourceComponent: ProgressBar {
                objectName: "transferBar"
                // Equal to transfer_progress while a transfer runs; NaN fills the bar.
                value: isNaN(MainWindow.transfer_detail_progress) ? 1 : MainWindow.transfer_detail_progress
            }
        }
    }

    Item {
        id: cardsRow
        objectName: "cardsRow"
        y: 98
        width: tab.width
        height: 168

        Card {
            id: sendCard
            objectName: "sendCard"
            width: tab.cardWidth
            height: 168
            color: Theme.accentGround
            border.width: 1
            border.color: Theme.accentBorder

            // The hint takes the spare height and never shrinks below its wrapped lines.
            readonly property var cells: BoxLayout.solve({ length: 168, pad_start: 16, pad_end: 16, spacing: 10 }, [
                { min: sendTitle.implicitHeight, pref: sendTitle.implicitHeight },
                { fixed: 38 },
                { min: sendHint.implicitHeight, pref: sendHint.implicitHeight, stretch: 1 }
            ])

            SectionLabel {
                id: sendTitle
                objectName: "sendTitle"
                x: 16
                y: sendCard.cells[0].pos
                width: tab.inner
                height: sendCard.cells[0].size
                text: qsTr("PC → CELULAR")
            }
            ActionButton {
                objectName: "chooseButton"
                x: 16
                y: sendCard.cells[1].pos
                width: tab.inner
                height: 38
                tone: 1
                icon: tab.arrowUp
                text: qsTr("Escolher arquivos…")
                onClicked: MainWindow.pick_files_to_send()
            }
            MutedText {
                id: sendHint
                objectName: "sendHint"
                x: 16
                y: sendCard.cells[2].pos
                width: tab.inner
                height: sendCard.cells[2].size
                // The file manager's own entry where one was written for it.
                text: MainWindow.send_menu_entry !== ""
                      ? qsTr("Ou no gerenciador de arquivos: clique direito → {}. No celular chega em Downloads/Torvi.")
                            .replace("{}", MainWindow.send_menu_entry)
                      : qsTr("Ou use o botão “Enviar ao celular” do Início. No celular chega em Downloads/Torvi.")
                wrapMode: Text.WordWrap
                elide: Text.ElideNone
                clip: true
            }
        }

        ReceivedFolderCard {
            id: receivedCard
            objectName: "receivedCard"
            x: tab.cardWidth + 12
            width: tab.cardWidth
            height: 168
            open_icon: tab.externalLink
        }

        BackupCard {
            id: backupCard
            objectName: "backupCard"
            x: 2 * tab.cardWidth + 24
            width: tab.cardWidth
            height: 168
            arrow_icon: tab.arrowDown
            open_icon: tab.externalLink
        }
    }

    Card {
        id: historyCard
        objectName: "historyCard"
        y: 280
        width: tab.width
        height: Math.max(0, tab.height - 280)

        readonly property real listY: 42 + (emptyLoader.item ? 32 : 0)

        Item {
            objectName: "historyHeader"
            x: 16
            y: 16
            width: historyCard.width - 32
            height: 26

            SectionLabel {
                objectName: "historyTitle"
                width: Math.max(0, parent.width - historyHint.implicitWidth)
                height: 26
                verticalAlignment: Text.AlignVCenter
                text: qsTr("HISTÓRICO DESTA SESSÃO")
            }
            MutedText {
                id: historyHint
                objectName: "historyHint"
                x: parent.width - width
                width: implicitWidth
                height: 26
                verticalAlignment: Text.AlignVCenter
                text: qsTr("clique num recebido para ver na pasta")
            }
        }

        Loader {
            id: emptyLoader
            objectName: "HistoryEmptyState"
            active: historyRows.count === 0
            x: 16
            y: 42
            width: historyCard.width - 32
            height: 32
            sourceComponent: MutedText {
                objectName: "historyEmptyText"
                verticalAlignment: Text.AlignVCenter
                text: qsTr("Nenhuma transferência ainda.")
            }
        }

        Flickable {
            id: historyScroll
            objectName: "historyScroll"
            x: 16
            y: historyCard.listY
            width: historyCard.width - 32
            height: Math.max(0, historyCard.height - historyCard.listY - 6)
            clip: true
            interactive: true
            boundsBehavior: Flickable.StopAtBounds
            contentWidth: historyList.width
            contentHeight: 36 * historyRows.count

            TextMetrics { id: nameEllipsis; font.pixelSize: 13; text: "…" }

            Column {
                id: historyList
                objectName: "HistoryList"
                width: Math.max(historyScroll.width, nameEllipsis.advanceWidth + 338)
                Repeater {
                    objectName: "HistoryRows"
                    model: MainWindow.history_rows
                    delegate: TransferHistoryRow {
                        width: parent.width
                    }
                }
            }
        }
    }
}
