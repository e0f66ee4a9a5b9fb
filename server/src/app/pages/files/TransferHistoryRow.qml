import QtQuick
import Torvi

// One history entry; `model` and `index` come from the list's Repeater.
FileRowGround {
    id: row
    objectName: "TransferHistoryRow"

    required property var model
    required property int index

    readonly property string name: model.name ?? ""
    readonly property bool hasPath: model.has_path ?? false
    readonly property bool incoming: model.incoming ?? false
    readonly property bool ok: model.ok ?? false
    readonly property bool hovered: touch.containsMouse

    // Padding 4 / 6, spacing 12; everything but the name is fixed.
    readonly property real sizeX: width - 6 - 150 - 12 - 44 - 12 - 70

    height: 36
    lit: hovered && hasPath

    Icon {
        objectName: "arrow"
        x: 4
        y: 10
        width: 16
        height: 16
        color: row.incoming ? Theme.amber : Theme.accent
        commands: row.incoming ? "M12 3 V15 M7 10 L12 15 L17 10 M5 21 H19" : "M12 15 V3 M7 8 L12 3 L17 8 M5 21 H19"
    }

    FileRowName {
        id: nameText
        objectName: "nameText"
        x: 32
        width: Math.max(0, row.sizeX - 12 - 32)
        height: 36
        text: row.name
    }
    FileRowFigure {
        objectName: "sizeText"
        x: row.sizeX
        width: 70
        height: 36
        text: row.model.size_text ?? ""
    }
    FileRowFigure {
        objectName: "timeText"
        x: row.sizeX + 82
        width: 44
        height: 36
        text: row.model.time_text ?? ""
        color: Theme.dim
    }
    PlainText {
        id: statusText
        objectName: "statusText"
        // The transfer's or the opening's outcome as its worker wrote it.
        readonly property bool fromOutside: true
        x: row.sizeX + 138
        width: 150
        height: 36
        text: (row.ok ? "✓ " : "✗ ") + (row.model.status_text ?? "")
        color: row.ok ? Theme.green : Theme.red
        font.pixelSize: 12
        font.weight: Font.DemiBold
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    Pressable {
        id: touch
        objectName: "rowTouch"
        anchors.fill: parent
        group: "history"
        list_row: true
        first_row: row.index === 0
        pointing: row.hasPath
        ring.inset: 0
        ring.corner: 8
        // The record's id goes along: a record that arrived since the last
        // refresh has moved this entry to another index.
        onActivated: if (row.hasPath) MainWindow.show_history_item(row.index, row.model.record_id ?? 0)
    }
    // A cut name or status shows whole under the pointer or the keyboard's focus.
    Tip {
        text: (nameText.truncated ? row.name : "") + (nameText.truncated && statusText.truncated ? "\n" : "")
              + (statusText.truncated ? statusText.text : "")
        shown: text !== "" && (touch.containsMouse || touch.activeFocus)
    }
}
