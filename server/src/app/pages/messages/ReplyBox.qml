import QtQuick
import Torvi

// The quick-reply field and its Send button. The text lives in the root's
// reply_text, so it outlives the box; the bridge trims it.
Item {
    id: box

    implicitWidth: 126
    implicitHeight: 44

    // A conversation opened to be answered (a toast's "Responder…" or click,
    // a row) gives the field the keys, so that what is typed at once lands in it.
    function takeFocus() {
        if (!MainWindow.reply_focus_wanted) return
        MainWindow.reply_focus_wanted = false
        input.forceActiveFocus()
    }
    Component.onCompleted: takeFocus()
    Connections {
        target: MainWindow
        function onReply_focus_wantedChanged() { box.takeFocus() }
    }

    function send() {
        MainWindow.reply_to_notification(MainWindow.conversation_id, MainWindow.reply_text) // qmllint disable type
        MainWindow.reply_text = ""
    }

    Rectangle {
        id: field
        objectName: "field"
        width: Math.max(0, box.width - 126)
        height: 44
        radius: 14
        color: Theme.tile
        border.width: 1
        border.color: input.activeFocus ? Theme.accent : Theme.track

        TextInput {
            id: input
            objectName: "input"
            x: 14
            width: Math.max(0, field.width - 28)
            height: 44
            clip: true
            activeFocusOnTab: true
            text: MainWindow.reply_text
            onTextEdited: MainWindow.reply_text = text
            color: Theme.text
            font.pointSize: Theme.pt(13.5)
            verticalAlignment: TextInput.AlignVCenter
            onAccepted: if (MainWindow.reply_text !== "") box.send()
            Accessible.role: Accessible.EditableText
            Accessible.name: text
        }

        Loader {
            objectName: "ReplyPlaceholder"
            x: 14
            width: input.width
            height: 44
            active: MainWindow.reply_text === ""
            // Within the field's padding: a long one takes a second line.
            sourceComponent: PlainText {
                height: 44
                wrapMode: Text.WordWrap
                text: qsTr("Responder… (Enter envia)")
                color: Theme.dim
                font.pointSize: Theme.pt(13.5)
                verticalAlignment: Text.AlignVCenter
            }
        }
    }

    ActionButton {
        objectName: "SendButton"
        x: box.width - 116
        width: 116
        height: 44
        tone: 1
        icon: "M22 2 L11 13 M22 2 L15 22 L11 13 L2 9 Z"
        text: qsTr("Enviar")
        enabled: MainWindow.reply_text !== ""
        onClicked: box.send()
    }
}
