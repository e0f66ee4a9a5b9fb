import QtQuick
import Torvi

// Above the list while the phone has sent nothing.
Column {
    padding: 12
    spacing: 6

    Text {
        objectName: "title"
        width: 250
        text: qsTr("Nada por aqui ainda")
        color: Theme.text
        font.pointSize: Theme.pt(13.5)
        font.weight: Font.Bold
        elide: Text.ElideRight
        Accessible.role: Accessible.StaticText
        Accessible.name: text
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
