import QtQuick
import Torvi

// The Home page's quick actions: two rows of three tiles.
Card {
    id: actions

    // The phone's actions wait for a paired phone, as on the Phone and
    // Features pages; a running alarm or open screen can always be stopped.
    readonly property bool phoneReady: MainWindow.phone_present && MainWindow.phone_paired
    readonly property var tiles: [
        { name: "sendTile", row: 0, text: qsTr("Enviar ao celular"), color: Theme.accent,
          icon: "M12 15 V3 M7 8 L12 3 L17 8 M5 21 H19",
          run: () => MainWindow.pick_files_to_send() },
        { name: "receivedTile", row: 0, text: qsTr("Recebidos"), color: Theme.amber,
          icon: "M3 7 C3 5.9 3.9 5 5 5 H9 L11 7 H19 C20.1 7 21 7.9 21 9 V18 C21 19.1 20.1 20 19 20 H5 C3.9 20 3 19.1 3 18 Z",
          run: () => MainWindow.open_received_folder() },
        { name: "findTile", row: 0,
          text: MainWindow.find_phone_active ? qsTr("Parar alarme") : qsTr("Encontrar"), color: Theme.coral,
          icon: "M10 3 H14 C15.1 3 16 3.9 16 5 V19 C16 20.1 15.1 21 14 21 H10 C8.9 21 8 20.1 8 19 V5 C8 3.9 8.9 3 10 3 Z M4.5 9 C3.5 11 3.5 13 4.5 15 M19.5 9 C20.5 11 20.5 13 19.5 15",
          ready: actions.phoneReady || MainWindow.find_phone_active,
          run: () => MainWindow.find_phone(!MainWindow.find_phone_active) },
        { name: "webcamTile", row: 1,
          text: MainWindow.webcam_on ? qsTr("Webcam: desligar") : qsTr("Webcam: ligar"), color: Theme.violet,
          icon: "M4.5 7 H12.5 C13.9 7 15 8.1 15 9.5 V14.5 C15 15.9 13.9 17 12.5 17 H4.5 C3.1 17 2 15.9 2 14.5 V9.5 C2 8.1 3.1 7 4.5 7 Z M15 11 L21 8 V16 L15 13",
          run: () => {
              MainWindow.webcam_on = !MainWindow.webcam_on
              MainWindow.set_virtual_webcam(MainWindow.webcam_on)
          } },
        { name: "clipboardTile", row: 1, text: qsTr("Cópia → celular"), color: Theme.green,
          ready: actions.phoneReady,
          icon: "M7.5 4 H16.5 C17.9 4 19 5.1 19 6.5 V18.5 C19 19.9 17.9 21 16.5 21 H7.5 C6.1 21 5 19.9 5 18.5 V6.5 C5 5.1 6.1 4 7.5 4 Z M9 4 V3 H15 V4 M9 11 H15 M9 15 H13",
          run: () => MainWindow.send_clipboard() },
        { name: "screenTile", row: 1,
          text: MainWindow.phone_screen_open ? qsTr("Fechar tela") : qsTr("Tela do celular"), color: Theme.blue,
          ready: actions.phoneReady || MainWindow.phone_screen_open,
          icon: "M4 4 H12 C13.1 4 14 4.9 14 6 V12 C14 13.1 13.1 14 12 14 H4 C2.9 14 2 13.1 2 12 V6 C2 4.9 2.9 4 4 4 Z M17.5 8 H20.5 C21.3 8 22 8.7 22 9.5 V18.5 C22 19.3 21.3 20 20.5 20 H17.5 C16.7 20 16 19.3 16 18.5 V9.5 C16 8.7 16.7 8 17.5 8 Z M5 18 H11 M8 14 V18",
          run: () => {
              if (MainWindow.phone_screen_open) MainWindow.close_phone_screen()
              else MainWindow.open_phone_screen()
          } }
    ]

    // Tile widths are set by the row alone; a row is as tall as its
    // tallest label needs, at least 72.
    readonly property var tileCells: BoxLayout.solve({ length: width - 32, spacing: 8 },
        [{ min: 90, pref: 100, stretch: 1 }, { min: 90, pref: 100, stretch: 1 }, { min: 90, pref: 100, stretch: 1 }])
    function rowHeight(r) {
        let h = 72
        for (let i = 0; i < tileRepeater.count; ++i) {
            const t = tileRepeater.itemAt(i)
            if (t && actions.tiles[i].row === r) h = Math.max(h, t.groupHeight)
        }
        return h
    }
    readonly property real row0: rowHeight(0)
    readonly property real row1: rowHeight(1)
    readonly property var column: BoxLayout.solve({ length: height, pad_start: 16, pad_end: 16, spacing: 10 },
        [{ fixed: actionsTitle.implicitHeight }, { min: row0, pref: row0, stretch: 1 },
         { min: row1, pref: row1, stretch: 1 }])

    readonly property real minWidth: Math.max(actionsTitle.implicitWidth, 286) + 32
    readonly property real prefWidth: Math.max(actionsTitle.implicitWidth, 316) + 32
    readonly property real minHeight: actionsTitle.implicitHeight + row0 + row1 + 52

    SectionLabel {
        id: actionsTitle
        objectName: "actionsTitle"
        x: 16
        y: actions.column[0].pos
        width: actions.width - 32
        text: qsTr("AÇÕES RÁPIDAS")
    }

    Repeater {
        id: tileRepeater
        model: actions.tiles.length
        // The tile reads the card by id across the delegate's Component.
        // qmllint disable unqualified
        QuickActionTile {
            required property int index
            readonly property var tile: actions.tiles[index]
            objectName: tile.name
            x: 16 + actions.tileCells[index % 3].pos
            y: actions.column[1 + tile.row].pos
            width: actions.tileCells[index % 3].size
            height: actions.column[1 + tile.row].size
            text: tile.text
            icon: tile.icon
            icon_color: tile.color
            enabled: tile.ready ?? true
            onClicked: actions.tiles[index].run()
        }
        // qmllint enable unqualified
    }
}
