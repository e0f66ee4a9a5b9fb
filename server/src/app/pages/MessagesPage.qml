import QtQuick
import Torvi

// The Messages page. Each Loader is one of the page's conditional blocks and
// each Repeater one of its lists; the components below are their contents.
Item {
    id: page
    objectName: "MessagesPage"

    ModelRows { id: conversationRows; model: MainWindow.notification_rows }

    Loader {
        objectName: "MessagesEmptyState"
        active: conversationRows.count === 0
        sourceComponent: messagesEmptyState
    }
    Column {
        objectName: "ConversationList"
        Repeater {
            objectName: "ConversationRows"
            model: MainWindow.notification_rows
            delegate: conversationRow
        }
    }
    Loader {
        objectName: "NoConversationPlaceholder"
        active: MainWindow.conversation_title === ""
        sourceComponent: noConversationPlaceholder
    }
    Loader {
        objectName: "ConversationPane"
        active: MainWindow.conversation_title !== ""
        sourceComponent: conversationPane
    }

    Component { id: messagesEmptyState; Item {} }
    // One conversation; `model` and `index` are its row.
    Component { id: conversationRow; Item { objectName: "ConversationRow" } }
    Component { id: noConversationPlaceholder; Item {} }

    Component {
        id: conversationPane
        Item {
            ModelRows { id: actionRows; model: MainWindow.conversation_buttons }

            Loader {
                objectName: "NotifActionRow"
                active: actionRows.count > 0
                sourceComponent: notifActionRow
            }
            Loader {
                objectName: "ReplyBox"
                active: MainWindow.conversation_can_reply
                sourceComponent: replyBox
            }
            Loader {
                objectName: "NoQuickReplyNote"
                active: !MainWindow.conversation_can_reply && actionRows.count === 0
                sourceComponent: noQuickReplyNote
            }
        }
    }
    Component {
        id: notifActionRow
        Row {
            Repeater {
                objectName: "NotifActionButtons"
                model: MainWindow.conversation_buttons
                delegate: notifActionButton
            }
        }
    }
    // One action button; `modelData` and `index` are its row.
    Component { id: notifActionButton; Item { objectName: "NotifActionButton" } }
    Component { id: replyBox; Item {} }
    Component { id: noQuickReplyNote; Item {} }
}
