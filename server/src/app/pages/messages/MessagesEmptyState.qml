import QtQuick
import Torvi

// Above the list while the phone has sent nothing.
Column {
    padding: 12
    spacing: 6

    TitleText {
        objectName: "title"
        width: 250
        text: qsTr("Nada por aqui ainda")
        font.pointSize: Theme.pt(13.5)
        elide: Text.ElideRight
    }
    MutedText {
        objectName: "hint"
        width: 250
        text: qsTr("As notificações do celular aparecem aqui enquanto ele está conectado. No app: Ajustes → Notificações no PC.")
        wrapMode: Text.WordWrap
        elide: Text.ElideNone
        clip: true
    }
}
