import QtQuick
import Torvi

FeatureCard {
    id: card
    objectName: "micCard"

    title: qsTr("Microfone do celular")
    tint: Theme.coral
    icon: "M9 6 A3 3 0 0 1 15 6 V11 A3 3 0 0 1 9 11 Z M5 11 A7 7 0 0 0 19 11 M12 18 V21"

    readonly property var cells: column([
        textCell(hint),
        textCell(status),
        filler,
        installMic.item ? { fixed: 38 } : null,
        soundSettings.item ? { fixed: 38 } : null
    ])

    MutedText {
        id: hint
        objectName: "hint"
        x: 16
        y: card.cells[0].pos
        width: card.inner
        height: card.cells[0].size
        text: qsTr("Nos apps escolha “Torvi Microphone”. Liga e desliga pelo celular.")
        wrapMode: Text.WordWrap
        elide: Text.ElideNone
        clip: true
    }

    PlainText {
        id: status
        objectName: "status"
        x: 16
        y: card.cells[1].pos
        width: card.inner
        height: card.cells[1].size
        text: MainWindow.mic_state_text
        color: Theme.icon
        font.pixelSize: 12
        wrapMode: Text.WordWrap
    }

    Loader {
        id: installMic
        objectName: "InstallMicButton"
        active: MainWindow.mic_cable_missing
        x: 16
        y: card.cells[3].pos
        width: card.inner
        height: 38
        sourceComponent: ActionButton {
            text: qsTr("Instalar microfone virtual…")
            onClicked: MainWindow.install_virtual_mic()
        }
    }

    Loader {
        id: soundSettings
        objectName: "SoundSettingsButton"
        active: !MainWindow.mic_cable_missing
        x: 16
        y: card.cells[4].pos
        width: card.inner
        height: 38
        sourceComponent: ActionButton {
            text: qsTr("Configurações de som")
            icon: "M14 4 H20 V10 M20 4 L11 13 M18 14 V19 C18 19.6 17.6 20 17 20 H5 C4.4 20 4 19.6 4 19 V7 C4 6.4 4.4 6 5 6 H10"
            onClicked: MainWindow.open_sound_settings()
        }
    }
}
