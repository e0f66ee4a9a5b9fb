import QtQuick
import Torvi

// How the phone's notifications and calls show on this PC.
SwitchesCard {
    id: notifications

    readonly property Item pauseRow: callPause.item as Item
    readonly property var heights: [
        { fixed: 26 }, notifications.rowCell(notifShowRow), notifications.rowCell(notifSoundRow), notifications.rowCell(notifCallsRow),
        notifications.rowCell(callDuckRow),
        ...(pauseRow ? [notifications.rowCell(pauseRow)] : []), { fixed: 54 }
    ]
    readonly property var cells: BoxLayout.solve(notifications.cardBox(height), heights)
    readonly property real minimum_height: { const c = BoxLayout.along_constraint(notifications.cardBox(height), heights); return c.min }
    readonly property var widthCell: ({
        min: 32 + 50, stretch: 1,
        pref: 32 + Math.max(notificationsTitle.implicitWidth, notifShowRow.implicitWidth,
                            notifSoundRow.implicitWidth, notifCallsRow.implicitWidth,
                            callDuckRow.implicitWidth, pauseRow ? pauseRow.implicitWidth : 0,
                            todayLabel.implicitWidth, todayValue.implicitWidth)
    })

    SectionLabel {
        id: notificationsTitle
        objectName: "notifications_title"
        x: 16
        y: notifications.cells[0].pos
        width: notifications.width - 32
        height: 26
        text: qsTr("NOTIFICAÇÕES DO CELULAR")
    }
    SettingRow {
        id: notifShowRow
        objectName: "notif_show_row"
        x: 16
        y: notifications.cells[1].pos
        width: notifications.width - 32
        height: notifications.cells[1].size
        key: "notif_show"
        title: qsTr("Mostrar na área de trabalho")
        subtitle: qsTr("O que aparece e o texto: escolha no celular")
    }
    SettingRow {
        id: notifSoundRow
        objectName: "notif_sound_row"
        x: 16
        y: notifications.cells[2].pos
        width: notifications.width - 32
        height: notifications.cells[2].size
        key: "notif_sound"
        title: qsTr("Som")
        // Says what the switch does, not what it is: it sits beside a switch that may be on.
        subtitle: qsTr("Se desligado, chegam em silêncio")
    }
    SettingRow {
        id: notifCallsRow
        objectName: "notif_calls_row"
        x: 16
        y: notifications.cells[3].pos
        width: notifications.width - 32
        height: notifications.cells[3].size
        key: "notif_calls"
        title: qsTr("Ligações em destaque")
        subtitle: qsTr("Quem liga aparece com som, mesmo com o resto desligado")
    }
    SettingRow {
        id: callDuckRow
        objectName: "call_duck_row"
        x: 16
        y: notifications.cells[4].pos
        width: notifications.width - 32
        height: notifications.cells[4].size
        key: "call_duck"
        title: qsTr("Ligação abaixa o som do PC")
        subtitle: qsTr("Alto-falantes a 20 % e de volta ao desligar")
    }
    Loader {
        id: callPause
        objectName: "CallPauseRow"
        active: MainWindow.call_duck
        x: 16
        y: active ? notifications.cells[5].pos : 0
        width: notifications.width - 32
        height: active ? notifications.cells[5].size : 0
        sourceComponent: callPauseRow
    }

    Item {
        id: todayBlock
        objectName: "today_block"
        readonly property var cell: notifications.cells[notifications.cells.length - 1]
        x: 16
        y: cell.pos
        width: notifications.width - 32
        height: 54

        readonly property var lines: BoxLayout.solve({ length: 54, spacing: 1, align: "center" },
            [{ fixed: todayLabel.implicitHeight }, { fixed: todayValue.implicitHeight }])

        Divider {
            objectName: "today_divider"
            width: todayBlock.width
        }
        TitleText {
            id: todayLabel
            objectName: "today_label"
            y: todayBlock.lines[0].pos
            width: todayBlock.width
            text: qsTr("Hoje")
            font.pointSize: Theme.pt(13.5)
            elide: Text.ElideRight
        }
        MutedText {
            id: todayValue
            objectName: "today_value"
            y: todayBlock.lines[1].pos
            width: todayBlock.width
            text: MainWindow.notifications_today
        }
    }

    Component {
        id: callPauseRow
        SettingRow {
            key: "call_pause"
            title: qsTr("Pausar em vez de abaixar")
            subtitle: qsTr("Pausa música e vídeos do PC e retoma no fim da ligação")
        }
    }
}
