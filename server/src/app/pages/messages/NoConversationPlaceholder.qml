import QtQuick
import Torvi

// Fills the detail column while no conversation is shown.
Item {
    id: placeholder

    readonly property real groupHeight: 52 + title.implicitHeight + hint.implicitHeight + 16
    readonly property real groupTop: placeholder.height > groupHeight ? (placeholder.height - groupHeight) / 2 : 0

    IconTile {
        objectName: "badge"
        x: (placeholder.width - 52) / 2
        y: placeholder.groupTop
        size: 52
        icon_size: 26
        icon_color: Theme.muted
        icon: "M4 5 H20 C21.1 5 22 5.9 22 7 V15 C22 16.1 21.1 17 20 17 H9 L4 21 V17 C2.9 17 2 16.1 2 15 V7 C2 5.9 2.9 5 4 5 Z M7 10 H17 M7 13 H13"
    }
    PlainText {
        id: title
        objectName: "title"
        x: 18
        y: placeholder.groupTop + 52 + 8
        width: Math.max(0, placeholder.width - 36)
        text: qsTr("Escolha uma conversa")
        color: Theme.icon
        font.pixelSize: 14
        font.weight: Font.Bold
        horizontalAlignment: Text.AlignHCenter
    }
    MutedText {
        id: hint
        objectName: "hint"
        // Inside the column's 18 px sides, on as many lines as it needs.
        x: 18
        y: title.y + title.implicitHeight + 8
        width: Math.max(0, placeholder.width - 36)
        // What this desktop's notification service offers (notify::ReplyOffer).
        text: MainWindow.toast_reply_offer === 2
              ? qsTr("Ou responda direto na notificação da área de trabalho quando ela aparecer.")
              : MainWindow.toast_reply_offer === 1
                ? qsTr("Ou clique em “Responder…” na notificação da área de trabalho: a conversa abre aqui.")
                : qsTr("Esta área de trabalho não mostra notificações: as conversas chegam só aqui.")
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        elide: Text.ElideNone
    }
}
