import QtQuick
import Torvi

// The Home page's status lines: PC sound, files, camera and microphone.
Card {
    id: statusCard

    // 152, or what its lines need when a long status wraps: the row of
    // cards grows and the quick actions and activity below give way.
    readonly property real needed: Math.max(152, 24 + 2 + Math.ceil(soundLine.implicitHeight)
        + Math.ceil(filesLine.implicitHeight) + Math.ceil(cameraLine.implicitHeight))
    readonly property var column: BoxLayout.solve({ length: height, pad_start: 12, pad_end: 12 }, [
        { min: soundLine.implicitHeight, pref: soundLine.implicitHeight, stretch: 1 },
        { fixed: 1 },
        { min: filesLine.implicitHeight, pref: filesLine.implicitHeight, stretch: 1 },
        { fixed: 1 },
        { min: cameraLine.implicitHeight, pref: cameraLine.implicitHeight, stretch: 1 }])

    StatusLine {
        id: soundLine
        objectName: "soundLine"
        x: 14
        y: statusCard.column[0].pos
        width: statusCard.width - 28
        height: statusCard.column[0].size
        icon_color: Theme.blue
        icon: "M4 9 H8 L13 5 V19 L8 15 H4 Z M16.5 9 C17.5 10.5 17.5 13.5 16.5 15"
        title: MainWindow.capture_device_text
        title_from_outside: MainWindow.capture_device_text !== "—" && MainWindow.streaming
        detail: qsTr("Áudio do PC · {}").replace("{}", () => MainWindow.capture_detail_text)
    }
    Divider {
        objectName: "divider1"
        x: 14
        y: statusCard.column[1].pos
        width: statusCard.width - 28
    }
    StatusLine {
        id: filesLine
        objectName: "filesLine"
        x: 14
        y: statusCard.column[2].pos
        width: statusCard.width - 28
        height: statusCard.column[2].size
        icon_color: Theme.amber
        icon: "M3 7 C3 5.9 3.9 5 5 5 H9 L11 7 H19 C20.1 7 21 7.9 21 9 V18 C21 19.1 20.1 20 19 20 H5 C3.9 20 3 19.1 3 18 Z"
        title: qsTr("Arquivos · {}").replace("{}", () => MainWindow.transfer_state_text)
        detail: MainWindow.transfer_line
        progress: MainWindow.transfer_progress
    }
    Divider {
        objectName: "divider2"
        x: 14
        y: statusCard.column[3].pos
        width: statusCard.width - 28
    }
    StatusLine {
        id: cameraLine
        objectName: "cameraLine"
        x: 14
        y: statusCard.column[4].pos
        width: statusCard.width - 28
        height: statusCard.column[4].size
        icon_color: Theme.violet
        icon: "M4.5 7 H12.5 C13.9 7 15 8.1 15 9.5 V14.5 C15 15.9 13.9 17 12.5 17 H4.5 C3.1 17 2 15.9 2 14.5 V9.5 C2 8.1 3.1 7 4.5 7 Z M15 11 L21 8 V16 L15 13"
        title: qsTr("Câmera e mic · {}").replace("{}", () => MainWindow.camera_mic_summary)
        detail: MainWindow.webcam_line + " · " + MainWindow.mic_line
    }
}
