import QtQuick
import Torvi

// The Messages page: the phone's conversations on the left, the one chosen
// on the right. Each Loader is one of the page's conditional blocks.
Item {
    id: page
    objectName: "MessagesPage"

    readonly property real bodyHeight: Math.max(0, height - 88)

    PageHeader {
        objectName: "header"
        x: 22
        y: 20
        width: page.width - 44
        height: 34
        title: qsTr("Mensagens")
        subtitle: qsTr("Notificações do celular · responda e use os botões delas pelo PC (WhatsApp, Gmail…)")
    }

    Card {
        id: listColumn
        objectName: "listColumn"
        x: 22
        y: 68
        width: 290
        height: page.bodyHeight

        Loader {
            id: emptyState
            objectName: "MessagesEmptyState"
            x: 8
            y: 8
            width: 274
            // The rows as drawn, not the model's settled count: the first row
            // must not show below the notice and then jump up under the pointer.
            active: rowRepeater.count === 0
            sourceComponent: MessagesEmptyState {}
        }

        Flickable {
            id: scroll
            objectName: "conversationScroll"
            x: 8
            y: 8 + (emptyState.item ? emptyState.height : 0)
            width: 274
            height: Math.max(0, listColumn.height - 8 - y)
            clip: true
            interactive: true
            boundsBehavior: Flickable.StopAtBounds
            contentWidth: list.width
            contentHeight: list.height

            Column {
                id: list
                objectName: "ConversationList"
                spacing: 2
                // Whether the open conversation has its row here.
                readonly property bool selectionListed: {
                    for (let i = 0; i < rowRepeater.count; ++i) {
                        const row = rowRepeater.itemAt(i) as ConversationRow
                        if (row && row.selected) return true
                    }
                    return false
                }
                // Wider than the column only when some row cannot shrink to it.
                width: {
                    let w = 274
                    for (let i = 0; i < rowRepeater.count; ++i) {
                        const row = rowRepeater.itemAt(i)
                        if (row) w = Math.max(w, row.minimum_width)
                    }
                    return w
                }

                Repeater {
                    id: rowRepeater
                    objectName: "ConversationRows"
                    model: MainWindow.notification_rows
                    delegate: ConversationRow {
                        required property var model
                        required property int index
                        objectName: "ConversationRow"
                        first: index === 0
                        selection_listed: list.selectionListed // qmllint disable unqualified
                        width: parent.width
                        item: model
                    }
                }
            }
        }
    }

    Card {
        id: detailColumn
        objectName: "detailColumn"
        x: 22 + 302
        y: 68
        width: Math.max(0, page.width - 346)
        height: page.bodyHeight

        Loader {
            objectName: "NoConversationPlaceholder"
            anchors.fill: parent
            active: MainWindow.conversation_title === ""
            sourceComponent: NoConversationPlaceholder {}
        }
        Loader {
            objectName: "ConversationPane"
            anchors.fill: parent
            active: MainWindow.conversation_title !== ""
            sourceComponent: ConversationPane {}
        }

        // What the last dismiss, reply or button came to; a dismissed
        // conversation's pane is gone, so it sits at the card's foot.
        AnswerLine {
            objectName: "messagesAnswer"
            x: 18
            y: detailColumn.height - 16 - implicitHeight
            width: Math.max(0, detailColumn.width - 36)
            answer: MainWindow.messages_answer
            ok: MainWindow.messages_answer_ok
        }
    }
}
