import QtQuick
import Torvi

// The received-files card of the "Neste PC" tab: the folder, its figures and
// path, the buttons that open or change it, and the way back to the default.
Card {
    id: receivedCard

    // The icon of the button that opens the folder.
    property string open_icon: ""
    readonly property real inner: width - 32
    readonly property string folderIcon: "M3 7 C3 5.9 3.9 5 5 5 H9 L11 7 H19 C20.1 7 21 7.9 21 9 V18 C21 19.1 20.1 20 19 20 H5 C3.9 20 3 19.1 3 18 Z"
    readonly property real folderRowHeight: Math.max(34, recvName.implicitHeight + recvStats.implicitHeight)
    // Without the reset link the spare height goes to the full path; with
    // it the cells keep their minimums and run past the padding.
    readonly property var cells: BoxLayout.solve({ length: 168, pad_start: 16, pad_end: 16, spacing: 6 }, [
        { fixed: 22 },
        { fixed: folderRowHeight },
        { min: recvPath.implicitHeight, pref: recvPath.implicitHeight },
        { fixed: 38 },
        ...(resetLoader.item ? [{ min: (resetLoader.item as Item).implicitHeight, pref: (resetLoader.item as Item).implicitHeight }] : [])
    ])

    Item {
        objectName: "receivedHeader"
        x: 16
        y: receivedCard.cells[0].pos
        width: receivedCard.inner
        height: 22

        SectionLabel {
            objectName: "receivedTitle"
            width: Math.max(0, parent.width - kindTag.width - 8)
            height: 22
            verticalAlignment: Text.AlignVCenter
            text: qsTr("RECEBIDOS")
        }
        Tag {
            id: kindTag
            objectName: "receivedKindTag"
            x: parent.width - width
            text: MainWindow.recv_dir_custom ? qsTr("Personalizada") : qsTr("Padrão")
            tone: MainWindow.recv_dir_custom ? 1 : 0
        }
    }

    Item {
        objectName: "receivedFolderRow"
        x: 16
        y: receivedCard.cells[1].pos
        width: receivedCard.inner
        height: receivedCard.cells[1].size

        IconTile {
            size: 34
            icon_size: 18
            icon_color: Theme.amber
            icon: receivedCard.folderIcon
        }
        Item {
            x: 44
            width: Math.max(0, parent.width - 44)
            height: parent.height

            TitleText {
                id: recvName
                objectName: "receivedFolderName"
                y: (parent.height - implicitHeight - recvStats.implicitHeight) / 2
                width: parent.width
                text: MainWindow.recv_dir_text
                font.pointSize: Theme.pt(13.5)
                elide: Text.ElideRight
                // A folder's shortened path; its tip shows the whole one.
                readonly property bool fromOutside: true
                readonly property string whole_text: MainWindow.recv_dir_path

                TipArea {
                    anchors.fill: parent
                    text: recvName.whole_text
                    cut: recvName.truncated
                }
            }
            MutedText {
                id: recvStats
                objectName: "receivedStats"
                y: recvName.y + recvName.implicitHeight
                width: parent.width
                text: MainWindow.recv_stats_text
            }
        }
    }

    MutedText {
        id: recvPath
        objectName: "receivedPath"
        x: 16
        y: receivedCard.cells[2].pos
        width: receivedCard.inner
        height: receivedCard.cells[2].size
        text: MainWindow.recv_dir_path
        color: Theme.dim
        font.pointSize: Theme.pt(11)
        readonly property bool fromOutside: true

        TipArea {
            anchors.fill: parent
            text: recvPath.text
            cut: recvPath.truncated
        }
    }

    Item {
        id: recvButtons
        objectName: "receivedButtons"
        x: 16
        y: receivedCard.cells[3].pos
        width: receivedCard.inner
        height: 38
        // Icons (16 + 8 each) only while both buttons fit with them.
        readonly property bool roomy: openReceived.label_width + changeFolder.label_width + 2 * 52 + 8 <= width
        // Both keep their content width; a shortfall runs past the right edge.
        readonly property var cells: BoxLayout.solve({ length: width, spacing: 8 }, [
            { min: openReceived.implicitWidth, pref: openReceived.implicitWidth, stretch: 1 },
            { min: changeFolder.implicitWidth, pref: changeFolder.implicitWidth, stretch: 1 }
        ])

        ActionButton {
            id: openReceived
            objectName: "openReceivedButton"
            x: recvButtons.cells[0].pos
            width: recvButtons.cells[0].size
            height: 38
            icon: recvButtons.roomy ? receivedCard.open_icon : ""
            text: qsTr("Abrir")
            onClicked: MainWindow.open_received_folder()
        }
        ActionButton {
            id: changeFolder
            objectName: "changeFolderButton"
            x: recvButtons.cells[1].pos
            width: recvButtons.cells[1].size
            height: 38
            icon: recvButtons.roomy ? "M4 20 H8 L19 9 L15 5 L4 16 Z" : ""
            text: qsTr("Alterar…")
            onClicked: MainWindow.pick_receive_folder()
        }
    }

    Loader {
        id: resetLoader
        objectName: "ReceivedFolderReset"
        active: MainWindow.recv_dir_custom
        x: 16
        y: item ? receivedCard.cells[4].pos : 0
        width: receivedCard.inner
        height: item ? receivedCard.cells[4].size : 0
        sourceComponent: PlainText {
            objectName: "resetLink"
            text: qsTr("Voltar ao padrão (Downloads/Torvi)")
            color: Theme.accent
            font.pointSize: Theme.pt(11.5)
            font.weight: Font.DemiBold

            // The whole line is the link, also right of the text.
            Pressable {
                objectName: "resetTouch"
                anchors.fill: parent
                ring.corner: 4
                onActivated: MainWindow.reset_receive_folder()
            }
        }
    }
}
