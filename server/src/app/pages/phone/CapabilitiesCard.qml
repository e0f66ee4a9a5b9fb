import QtQuick
import Torvi

// What the phone may do on this PC: pairing, input, the deck and the clipboard.
SwitchesCard {
    id: capabilities

    readonly property var items: [capabilitiesTitle, requirePairingRow, remoteInputRow, deckRow, clipRow]
    readonly property var heights: [{ fixed: 26 }, capabilities.rowCell(requirePairingRow), capabilities.rowCell(remoteInputRow),
                                    capabilities.rowCell(deckRow), capabilities.rowCell(clipRow)]
    readonly property var cells: BoxLayout.solve(capabilities.cardBox(height), heights)
    readonly property real minimum_height: { const c = BoxLayout.along_constraint(capabilities.cardBox(height), heights); return c.min }
    readonly property var widthCell: ({
        min: 32 + 50, stretch: 1,
        pref: 32 + Math.max(capabilitiesTitle.implicitWidth, ...items.slice(1).map(r => r.implicitWidth))
    })

    SectionLabel {
        id: capabilitiesTitle
        objectName: "capabilities_title"
        x: 16
        y: capabilities.cells[0].pos
        width: capabilities.width - 32
        height: 26
        text: qsTr("O QUE O CELULAR PODE FAZER")
    }
    SettingRow {
        id: requirePairingRow
        objectName: "require_pairing_row"
        x: 16
        y: capabilities.cells[1].pos
        width: capabilities.width - 32
        height: capabilities.cells[1].size
        key: "require_pairing"
        title: qsTr("Exigir pareamento")
        hint: qsTr("Só celulares pareados transmitem e controlam o PC")
    }
    SettingRow {
        id: remoteInputRow
        objectName: "remote_input_row"
        x: 16
        y: capabilities.cells[2].pos
        width: capabilities.width - 32
        height: capabilities.cells[2].size
        key: "remote_input"
        title: qsTr("Mouse e teclado")
        hint: qsTr("Trackpad, movimento e teclado pelo celular")
        failure: MainWindow.remote_input_failure
    }
    SettingRow {
        id: deckRow
        objectName: "deck_row"
        x: 16
        y: capabilities.cells[3].pos
        width: capabilities.width - 32
        height: capabilities.cells[3].size
        key: "deck"
        // A name, the same in every language.
        title: "Deck"
        hint: qsTr("Atalhos, programas, OBS, brilho do monitor")
        failure: MainWindow.deck_failure
    }
    SettingRow {
        id: clipRow
        objectName: "clip_auto_row"
        x: 16
        y: capabilities.cells[4].pos
        width: capabilities.width - 32
        height: capabilities.cells[4].size
        key: "clip_auto"
        title: qsTr("Copiar no PC → celular")
        hint: qsTr("Texto e imagens que você copia aqui vão para o celular")
        failure: MainWindow.clip_auto_failure
    }
}
