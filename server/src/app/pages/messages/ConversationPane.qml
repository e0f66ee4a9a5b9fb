import QtQuick
import Torvi

// The chosen conversation with what can be done with it. Its actions name
// `conversation_id`, the conversation whose texts it shows: a row click
// reaches the texts only at the next refresh, and until then the pane
// still shows the one before.
Item {
    id: pane

    readonly property real inner: Math.max(0, width - 36)
    readonly property bool canReply: MainWindow.conversation_can_reply

    ModelRows { id: actionRows; model: MainWindow.conversation_buttons }

    Item {
        id: header
        objectName: "header"
        x: 18
        y: 18
        width: pane.inner
        height: Math.max(44, titleText.implicitHeight + subtitle.implicitHeight)

        readonly property real columnPref: Math.max(titleText.implicitWidth, subtitle.implicitWidth)
        readonly property real columnMin: Math.min(header.columnPref, ellipsis.implicitWidth)
        readonly property var cells: BoxLayout.solve({ length: header.width, spacing: 12 }, [
            { fixed: 44 },
            { min: header.columnMin, pref: header.columnPref, stretch: 1 },
            { min: dismiss.implicitWidth, pref: dismiss.implicitWidth, stretch: 1 }
        ])

        IconTile {
            objectName: "badge"
            size: 44
            icon_size: 22
            icon_color: pane.canReply ? Theme.green : Theme.blue
            icon: pane.canReply
                  ? "M4 5 H20 C21.1 5 22 5.9 22 7 V15 C22 16.1 21.1 17 20 17 H9 L4 21 V17 C2.9 17 2 16.1 2 15 V7 C2 5.9 2.9 5 4 5 Z M7 10 H17 M7 13 H13"
                  : "M6 16 V11 C6 7.7 8.7 5 12 5 C15.3 5 18 7.7 18 11 V16 L19.5 18 H4.5 Z M10 21 H14"
        }

        Item {
            objectName: "titleColumn"
            x: header.cells[1].pos
            width: header.cells[1].size
            height: header.height

            TitleText {
                id: titleText
                objectName: "title"
                y: (header.height - titleText.implicitHeight - subtitle.implicitHeight) / 2
                width: parent.width
                text: MainWindow.conversation_title
                font.pixelSize: 16
                elide: Text.ElideRight
                // Who wrote, as the phone names them.
                readonly property bool fromOutside: true

                TipArea {
                    anchors.fill: parent
                    text: titleText.text
                    cut: titleText.truncated
                }
            }
            MutedText {
                id: subtitle
                objectName: "subtitle"
                y: titleText.y + titleText.implicitHeight
                width: parent.width
                text: MainWindow.conversation_app + " · " + MainWindow.conversation_time
            }
        }

        ActionButton {
            id: dismiss
            objectName: "DismissButton"
            x: header.cells[2].pos
            y: (header.height - 38) / 2
            width: header.cells[2].size
            height: 38
            tone: 3
            icon: "M6 6 L18 18 M18 6 L6 18"
            text: qsTr("Dispensar")
            onClicked: {
                MainWindow.dismiss_notification(MainWindow.conversation_id) // qmllint disable type
                MainWindow.selected_conversation = -1
            }
        }
    }

    Rectangle {
        id: card
        objectName: "bodyCard"
        x: 18
        y: header.y + header.height + 12
        width: pane.inner
        height: Math.min(body.implicitHeight + 28, 300)
        radius: 16
        color: Theme.tile

        Flickable {
            objectName: "bodyScroll"
            anchors.fill: parent
            clip: true
            interactive: true
            boundsBehavior: Flickable.StopAtBounds
            contentWidth: pane.inner
            contentHeight: body.implicitHeight + 28

            PlainText {
                id: body
                objectName: "body"
                x: 14
                y: 14
                width: Math.max(0, pane.inner - 28)
                text: MainWindow.conversation_text
                color: Theme.text
                font.pixelSize: 14
                // Long links and words without spaces still break inside the card.
                wrapMode: Text.Wrap
            }
        }
    }

    Column {
        objectName: "blocks"
        x: 18
        y: card.y + card.height + 12
        width: pane.inner
        spacing: 12

        // An inactive Loader keeps the height of the block it last held, so
        // each hides with its block: the column then skips it as a fresh
        // pane would.

        Loader {
            objectName: "DoneOnPhoneRow"
            width: pane.inner
            visible: active
            active: MainWindow.conversation_done_on_phone !== ""
            sourceComponent: OutcomeRow {
                colour: Theme.accent
                text: qsTr("Feito no celular: {}").replace("{}", () => MainWindow.conversation_done_on_phone)
            }
        }
        Loader {
            objectName: "NotifActionRow"
            width: pane.inner
            visible: active
            active: actionRows.count > 0
            sourceComponent: Row {
                spacing: 8
                Repeater {
                    objectName: "NotifActionButtons"
                    model: MainWindow.conversation_buttons
                    // One button per title, pressed by its position.
                    delegate: ActionButton {
                        required property int index
                        required property var model
                        objectName: "NotifActionButton"
                        // The title's width rounded up to a whole pixel.
                        width: 28 + Math.ceil(implicitWidth - 28)
                        height: 38
                        text: model.display !== undefined ? model.display : ""
                        onClicked: MainWindow.press_notification_button(MainWindow.conversation_id, index) // qmllint disable type
                    }
                }
            }
        }
        Loader {
            objectName: "RepliedRow"
            width: pane.inner
            visible: active
            active: MainWindow.conversation_sent_reply !== ""
            sourceComponent: OutcomeRow {
                colour: Theme.green
                text: qsTr("Você respondeu: {}").replace("{}", () => MainWindow.conversation_sent_reply)
            }
        }
        Loader {
            objectName: "ReplyBox"
            width: pane.inner
            visible: active
            active: pane.canReply
            sourceComponent: ReplyBox { height: 44 }
        }
        Loader {
            objectName: "NoQuickReplyNote"
            width: pane.inner
            visible: active
            active: !pane.canReply && actionRows.count === 0
            sourceComponent: MutedText {
                text: qsTr("Este app não oferece resposta rápida nem botões pela notificação.")
                wrapMode: Text.WordWrap
            }
        }
    }

    Text {
        id: ellipsis
        visible: false
        text: "…"
        font: titleText.font
    }
}
