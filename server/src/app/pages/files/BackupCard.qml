import QtQuick
import Torvi

// The photo backup card of the "Neste PC" tab.
Card {
    id: backupCard

    // The icons of the folder row and of the button that opens the folder.
    property string arrow_icon: ""
    property string open_icon: ""
    readonly property real inner: width - 32
    readonly property var cells: BoxLayout.solve({ length: 168, pad_start: 16, pad_end: 16, spacing: 6 }, [
        { fixed: 22 },
        { fixed: Math.max(34, backupName.implicitHeight + backupStats.implicitHeight) },
        { min: backupHint.implicitHeight, pref: backupHint.implicitHeight },
        { fixed: 38 },
        { stretch: 1 }
    ])

    SectionLabel {
        objectName: "backupTitle"
        x: 16
        y: backupCard.cells[0].pos
        width: backupCard.inner
        height: 22
        verticalAlignment: Text.AlignVCenter
        text: qsTr("BACKUP DE FOTOS")
    }

    Item {
        objectName: "backupStatusRow"
        x: 16
        y: backupCard.cells[1].pos
        width: backupCard.inner
        height: backupCard.cells[1].size

        IconTile {
            size: 34
            icon_size: 18
            icon_color: Theme.green
            icon: backupCard.arrow_icon
        }
        Item {
            x: 44
            width: Math.max(0, parent.width - 44)
            height: parent.height

            TitleText {
                id: backupName
                objectName: "backupFolderName"
                y: (parent.height - implicitHeight - backupStats.implicitHeight) / 2
                width: parent.width
                text: MainWindow.backup_dir_text
                font.pointSize: Theme.pt(13.5)
                elide: Text.ElideRight
                // A folder's shortened path; its tip shows the whole one.
                readonly property bool fromOutside: true
                readonly property string whole_text: MainWindow.backup_dir_path

                TipArea {
                    objectName: "backupFolderTip"
                    anchors.fill: parent
                    text: backupName.whole_text
                    cut: backupName.truncated
                }
            }
            MutedText {
                id: backupStats
                objectName: "backupStats"
                y: backupName.y + backupName.implicitHeight
                width: parent.width
                text: MainWindow.backup_stats_text
                // The folder's figures as the worker counts them.
                readonly property bool fromOutside: true

                TipArea {
                    anchors.fill: parent
                    text: backupStats.text
                    cut: backupStats.truncated
                }
            }
        }
    }

    MutedText {
        id: backupHint
        objectName: "backupHint"
        x: 16
        y: backupCard.cells[2].pos
        width: backupCard.inner
        height: backupCard.cells[2].size
        text: qsTr("Liga no celular: Ajustes → Backup de fotos")
        color: Theme.dim
        font.pointSize: Theme.pt(11)
        wrapMode: Text.WordWrap
    }

    ActionButton {
        objectName: "openBackupButton"
        x: 16
        y: backupCard.cells[3].pos
        width: backupCard.inner
        height: 38
        icon: backupCard.open_icon
        text: qsTr("Abrir")
        onClicked: MainWindow.open_backup_folder()
    }
}
