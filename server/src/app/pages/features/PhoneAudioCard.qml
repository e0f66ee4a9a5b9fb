import QtQuick
import Torvi

FeatureCard {
    id: card
    objectName: "phoneSoundCard"

    title: qsTr("Som do celular no PC")
    tint: Theme.blue
    icon: "M4 9 H8 L13 5 V19 L8 15 H4 Z M16.5 9 C17.5 10.5 17.5 13.5 16.5 15"
    trailing_width: 38

    readonly property var cells: column([textCell(hint), filler, textCell(status)])

    SettingSwitch {
        objectName: "phoneAudioSwitch"
        x: card.trailing_x
        y: card.trailing_y
        key: "phone_audio"
    }

    MutedText {
        id: hint
        objectName: "hint"
        x: 16
        y: card.cells[0].pos
        width: card.inner
        height: card.cells[0].size
        text: qsTr("Vídeos, música e jogos do celular nas caixas de som ou fone do PC. Começa no celular: “Som no PC” (Android 10+).")
        wrapMode: Text.WordWrap
        elide: Text.ElideNone
        clip: true
    }

    PlainText {
        id: status
        objectName: "status"
        x: 16
        y: card.cells[2].pos
        width: card.inner
        height: card.cells[2].size
        // The player words it in lower case, as the middle of a sentence;
        // alone on its line it starts with a capital.
        text: MainWindow.phone_audio_status.charAt(0).toLocaleUpperCase() + MainWindow.phone_audio_status.slice(1)
        // It names the PC's output device while playing.
        readonly property bool fromOutside: MainWindow.phone_audio_on
        color: MainWindow.phone_audio_on ? Theme.accent : Theme.icon
        font.pixelSize: 12
        elide: Text.ElideRight

        TipArea {
            anchors.fill: parent
            text: status.text
            cut: status.truncated
        }
    }
}
