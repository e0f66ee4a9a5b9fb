import QtQuick
import Torvi

FeatureCard {
    id: card
    objectName: "screenCard"

    title: qsTr("Tela do celular")
    tint: Theme.accent
    icon: card.phoneScreenIcon
    trailing_width: pill.width

    readonly property string phoneScreenIcon: "M4 4 H12 C13.1 4 14 4.9 14 6 V12 C14 13.1 13.1 14 12 14 H4 C2.9 14 2 13.1 2 12 V6 C2 4.9 2.9 4 4 4 Z M17.5 8 H20.5 C21.3 8 22 8.7 22 9.5 V18.5 C22 19.3 21.3 20 20.5 20 H17.5 C16.7 20 16 19.3 16 18.5 V9.5 C16 8.7 16.7 8 17.5 8 Z M5 18 H11 M8 14 V18"
    readonly property real controlHeight: Math.ceil(controlLabel.implicitHeight) + 1 + Math.ceil(controlHint.implicitHeight)
    readonly property real topmostHeight: Math.max(Math.ceil(topmostLabel.implicitHeight), 22)

    readonly property var cells: column([
        { min: controlHeight, pref: controlHeight },
        filler,
        recordingLine.item ? textCell(recordingLine.item) : null,
        answerLine.visible ? textCell(answerLine) : null,
        { min: topmostHeight, pref: topmostHeight },
        { fixed: 38 }
    ])

    Tag {
        id: pill
        objectName: "pill"
        x: card.trailing_x
        y: card.trailing_y
        text: MainWindow.phone_screen_open ? qsTr("Aberta") : qsTr("Parada")
        tone: MainWindow.phone_screen_open ? 1 : 0
    }

    Item {
        objectName: "controlRow"
        x: 16
        y: card.cells[0].pos
        width: card.inner
        height: card.cells[0].size

        Item {
            id: textColumn
            width: parent.width - 48
            height: card.controlHeight
            y: (parent.height - height) / 2

            TitleText {
                id: controlLabel
                objectName: "controlLabel"
                width: textColumn.width
                text: qsTr("Controlar o celular pela janela")
                font.pixelSize: 13
                // A longer translation takes a second line rather than an ellipsis.
                wrapMode: Text.WordWrap
            }

            MutedText {
                id: controlHint
                objectName: "controlHint"
                y: Math.ceil(controlLabel.implicitHeight) + 1
                width: textColumn.width
                height: Math.ceil(implicitHeight)
                text: MainWindow.mirror_hint
                wrapMode: Text.WordWrap
                elide: Text.ElideNone
                clip: true
            }
        }

        SettingSwitch {
            objectName: "controlSwitch"
            x: parent.width - 38
            y: (parent.height - 22) / 2
            key: "mirror_control"
        }
    }

    Loader {
        id: recordingLine
        objectName: "ScreenCardCond"
        active: MainWindow.screen_recording_text !== ""
        x: 16
        y: card.cells[2].pos
        width: card.inner
        // Its height is its own: the cell is measured from it.
        sourceComponent: RecordingLine {
            text: MainWindow.screen_recording_text
            recording: MainWindow.screen_recording
        }
    }

    // What "Pedir ao celular" came to, above the buttons.
    AnswerLine {
        id: answerLine
        objectName: "screenAnswer"
        x: 16
        y: card.cells[3].pos
        width: card.inner
        answer: MainWindow.screen_answer
        ok: MainWindow.screen_answer_ok
    }

    Item {
        objectName: "topmostRow"
        x: 16
        y: card.cells[4].pos
        width: card.inner
        height: card.cells[4].size

        PlainText {
            id: topmostLabel
            objectName: "topmostLabel"
            width: parent.width - 46
            height: parent.height
            text: qsTr("No topo")
            color: Theme.icon
            font.pixelSize: 12
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }

        SettingSwitch {
            objectName: "topmostSwitch"
            x: parent.width - 38
            y: (parent.height - 22) / 2
            key: "mirror_topmost"
        }
    }

    Item {
        id: buttonRow
        objectName: "buttonRow"
        x: 16
        y: card.cells[5].pos
        width: card.inner
        height: 38

        readonly property var front: askPhone.item || closeMirror.item
        // Icons (16 + 8 each) only while both buttons fit with them.
        readonly property bool roomy: !front || front.label_width + record.label_width + 2 * 52 + 8 <= width
        readonly property var slots: BoxLayout.solve({ length: width, spacing: 8 },
            (front ? [{ min: front.implicitWidth, pref: front.implicitWidth, stretch: 1 }] : []).concat(
            [{ min: record.implicitWidth, pref: record.implicitWidth, stretch: 1 }]))
        readonly property var frontSlot: front ? slots[0] : ({ pos: 0, size: 0 })
        readonly property var recordSlot: slots[slots.length - 1]

        Loader {
            id: askPhone
            objectName: "AskPhoneButton"
            active: !MainWindow.phone_screen_open
            x: buttonRow.frontSlot.pos
            width: buttonRow.frontSlot.size
            height: 38
            sourceComponent: ActionButton {
                tone: 1
                icon: buttonRow.roomy ? card.phoneScreenIcon : "" // qmllint disable unqualified
                text: qsTr("Pedir ao celular")
                // A phone that connected without pairing may not be sent the request.
                enabled: MainWindow.phone_present && MainWindow.phone_paired
                onClicked: MainWindow.open_phone_screen()
            }
        }

        Loader {
            id: closeMirror
            objectName: "CloseMirrorButton"
            active: MainWindow.phone_screen_open
            x: buttonRow.frontSlot.pos
            width: buttonRow.frontSlot.size
            height: 38
            sourceComponent: ActionButton {
                tone: 3
                icon: buttonRow.roomy ? "M6 6 L18 18 M18 6 L6 18" : "" // qmllint disable unqualified
                text: qsTr("Fechar")
                onClicked: MainWindow.close_phone_screen()
            }
        }

        ActionButton {
            id: record
            objectName: "recordButton"
            x: buttonRow.recordSlot.pos
            width: buttonRow.recordSlot.size
            height: 38
            enabled: MainWindow.screen_recording || MainWindow.phone_screen_open
            tone: MainWindow.screen_recording ? 2 : 0
            icon: buttonRow.roomy ? "M19 12 A7 7 0 1 1 5 12 A7 7 0 1 1 19 12 Z M14.5 12 A2.5 2.5 0 1 1 9.5 12 A2.5 2.5 0 1 1 14.5 12 Z" : ""
            text: MainWindow.screen_recording ? qsTr("Parar") : qsTr("Gravar")
            // true names the phone-screen recording.
            onClicked: MainWindow.set_recording(true)
        }
    }
}
