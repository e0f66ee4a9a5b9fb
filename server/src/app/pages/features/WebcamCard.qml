import QtQuick
import Torvi

FeatureCard {
    id: card
    objectName: "webcamCard"

    title: qsTr("Webcam virtual")
    tint: Theme.violet
    icon: "M4.5 7 H12.5 C13.9 7 15 8.1 15 9.5 V14.5 C15 15.9 13.9 17 12.5 17 H4.5 C3.1 17 2 15.9 2 14.5 V9.5 C2 8.1 3.1 7 4.5 7 Z M15 11 L21 8 V16 L15 13"
    trailing_width: 38

    readonly property var cells: column([
        textCell(hint),
        textCell(status),
        filler,
        recordingLine.item ? textCell(recordingLine.item) : null,
        { fixed: 38 }
    ])

    SettingSwitch {
        objectName: "webcamSwitch"
        x: card.trailing_x
        y: card.trailing_y
        // Every refresh writes webcam_on, so the switch ends up at the state the core reports.
        key: "webcam_on"
        setter: "set_virtual_webcam"
    }

    MutedText {
        id: hint
        objectName: "hint"
        x: 16
        y: card.cells[0].pos
        width: card.inner
        height: card.cells[0].size
        text: qsTr("Nos apps escolha “Torvi Camera”. Liga sozinha quando um app abre a câmera.")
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
        // The answer to the switch or the install, until the next click here.
        readonly property bool answered: MainWindow.webcam_answer !== ""
        text: answered ? (MainWindow.webcam_answer_ok ? "✓ " : "✗ ") + MainWindow.webcam_answer
                       : MainWindow.webcam_state_text
        color: !answered ? Theme.icon : MainWindow.webcam_answer_ok ? Theme.green : Theme.amber
        font.pixelSize: 12
        wrapMode: Text.WordWrap
    }

    Loader {
        id: recordingLine
        objectName: "WebcamCardCond"
        active: MainWindow.webcam_recording_text !== ""
        x: 16
        y: card.cells[3].pos
        width: card.inner
        // Its height is its own: the cell is measured from it.
        sourceComponent: RecordingLine {
            text: MainWindow.webcam_recording_text
            recording: MainWindow.webcam_recording
        }
    }

    Item {
        id: buttonRow
        objectName: "buttonRow"
        x: 16
        y: card.cells[4].pos
        width: card.inner
        height: 38

        readonly property var slots: BoxLayout.solve({ length: width, spacing: 8 }, [
            { min: record.implicitWidth, pref: record.implicitWidth, stretch: 1 },
            ...(install.item ? [{ min: (install.item as Item).implicitWidth, pref: (install.item as Item).implicitWidth, stretch: 1 }] : [])
        ])

        ActionButton {
            id: record
            objectName: "recordButton"
            x: buttonRow.slots[0].pos
            width: buttonRow.slots[0].size
            height: 38
            enabled: MainWindow.webcam_recording || MainWindow.webcam_in_use
            tone: MainWindow.webcam_recording ? 2 : 0
            icon: card.recordIcon
            text: MainWindow.webcam_recording ? qsTr("Parar") : qsTr("Gravar")
            // false names the webcam recording; true would be the phone screen's.
            onClicked: MainWindow.set_recording(false)
        }

        Loader {
            id: install
            objectName: "Install32Button"
            active: MainWindow.webcam_registration_known
            x: buttonRow.slots.length > 1 ? buttonRow.slots[1].pos : 0
            width: buttonRow.slots.length > 1 ? buttonRow.slots[1].size : 0
            height: 38
            sourceComponent: ActionButton {
                // On Linux the slot installs the camera device itself: there is no 32-bit registration.
                text: qsTr("Instalar câmera…")
                onClicked: MainWindow.register_webcam32()
            }
        }
    }

    readonly property string recordIcon: "M19 12 A7 7 0 1 1 5 12 A7 7 0 1 1 19 12 Z M14.5 12 A2.5 2.5 0 1 1 9.5 12 A2.5 2.5 0 1 1 14.5 12 Z"
}
