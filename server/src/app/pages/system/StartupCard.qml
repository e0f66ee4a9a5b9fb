import QtQuick
import Torvi

// The System page's start-up card: how the program starts and shows itself,
// the automatic modes and the window's language.
SystemCard {
    id: startupCard

    // Rebuilt with the language, since "Auto" is translated.
    readonly property var languageOptions: [
        { code: "", label: qsTr("Auto") },
        { code: "pt", label: "PT" },
        { code: "en", label: "EN" },
        { code: "es", label: "ES" },
        { code: "fr", label: "FR" }
    ]
    // Whether a chip stands for the language in force: that chip is the
    // track's Tab stop, else the first.
    readonly property bool languageListed: {
        for (const option of languageOptions)
            if (option.code === MainWindow.language) return true
        return false
    }

    title: qsTr("INICIALIZAÇÃO")

    SettingRow {
        id: autostartRow
        objectName: "autostartRow"
        width: parent.width
        height: Math.max(54, implicitHeight)
        title: qsTr("Iniciar com a sessão do sistema")
        key: "autostart"
        setter: "autostart_toggled"
        hint: MainWindow.tray_available ? qsTr("Abre direto na bandeja, sem janela")
                                        : qsTr("Abre com a janela minimizada")
    }
    SettingRow {
        objectName: "showOnConnectRow"
        width: parent.width
        height: Math.max(54, implicitHeight)
        title: qsTr("Mostrar a janela ao conectar")
        key: "show_on_connect"
        hint: MainWindow.tray_available ? qsTr("Desligado: o Torvi fica quieto na bandeja")
                                        : qsTr("Desligado: a janela do Torvi fica minimizada")
    }
    SettingRow {
        objectName: "modesAutoRow"
        width: parent.width
        height: Math.max(54, implicitHeight)
        title: qsTr("Modos automáticos")
        key: "modes_auto"
        hint: MainWindow.pc_mode_blind_spot !== "" ? MainWindow.pc_mode_blind_spot
                                                   : qsTr("Jogo e reunião silenciam avisos e pausam o backup")
    }
    SystemRow {
        id: languageRow
        objectName: "languageRow"
        width: parent.width
        height: stacked ? stacked_height : 54
        title: qsTr("Idioma")
        hint: MainWindow.language_label

        Item {
            width: chipTrack.width
            height: parent.height

            Rectangle {
                id: chipTrack
                objectName: "chipTrack"
                y: (parent.height - height) / 2
                width: chips.width + 4
                height: 28
                radius: 14
                color: Theme.tile

                Row {
                    id: chips
                    x: 2
                    y: 2
                    spacing: 2

                    Repeater {
                        model: startupCard.languageOptions
                        LanguageChip {
                            id: languageChip
                            required property int index
                            required property var modelData
                            objectName: "chip" + index
                            code: modelData.code
                            label: modelData.label
                            tab_stop: languageChip.selected || (languageChip.index === 0 && !startupCard.languageListed) // qmllint disable unqualified
                        }
                    }
                }
            }
        }
    }
}
