import QtQuick
import Torvi

// Battery, memory and storage side by side, in equal columns 16 apart.
Item {
    id: card

    readonly property real _column: Math.max(0, (width - 32) / 3)

    // The bridge's shares are single precision: 90 % arrives as a value just
    // below 0.9, and a test root's 0.9 must read the same.
    function full(fraction) { return Math.fround(fraction) >= 0.9 }

    readonly property int _level: MainWindow.battery_percent

    implicitHeight: Math.max(battery.implicitHeight, memory.implicitHeight, storage.implicitHeight)

    StatBlock {
        id: battery
        objectName: "battery"
        x: 0
        width: card._column
        height: card.height
        label: qsTr("BATERIA")
        value_text: card._level < 0 ? "—"
                                    : card._level + "%" + (MainWindow.battery_charging ? " ⚡" : "")
        fraction: card._level >= 0 ? card._level / 100 : -1
        bar_color: card._level >= 0 && card._level <= 20 ? Theme.red : Theme.green
        caption: MainWindow.battery_detail_text
    }
    StatBlock {
        id: memory
        objectName: "memory"
        x: card._column + 16
        width: card._column
        height: card.height
        label: qsTr("MEMÓRIA")
        value_text: MainWindow.memory_percent_text
        fraction: MainWindow.memory_used
        bar_color: card.full(MainWindow.memory_used) ? Theme.amber : Theme.accent
        caption: MainWindow.memory_detail_text
    }
    StatBlock {
        id: storage
        objectName: "storage"
        x: 2 * (card._column + 16)
        width: card._column
        height: card.height
        label: qsTr("ESPAÇO")
        value_text: MainWindow.storage_free_text
        fraction: MainWindow.storage_used
        bar_color: card.full(MainWindow.storage_used) ? Theme.amber : Theme.blue
        caption: MainWindow.storage_detail_text
    }
}
