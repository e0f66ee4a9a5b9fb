import QtQuick
import Torvi

FeatureCard {
    id: card
    objectName: "monitorCard"

    title: qsTr("Monitor")
    tint: Theme.amber
    icon: "M16 12 A4 4 0 1 1 8 12 A4 4 0 1 1 16 12 Z M12 2 V4 M12 20 V22 M2 12 H4 M20 12 H22 M4.9 4.9 L6.3 6.3 M17.7 17.7 L19.1 19.1 M4.9 19.1 L6.3 17.7 M17.7 6.3 L19.1 4.9"
    trailing_width: pill.width

    readonly property var cells: column([
        brightness.item ? { fixed: 26 } : null,
        ddcHint.item ? textCell(ddcHint.item) : null,
        filler,
        answerLine.visible ? textCell(answerLine) : null,
        { fixed: 38 }
    ])

    Tag {
        id: pill
        objectName: "pill"
        x: card.trailing_x
        y: card.trailing_y
        text: MainWindow.brightness_available ? "DDC/CI" : qsTr("Sem DDC/CI")
        tone: MainWindow.brightness_available ? 1 : 0
    }

    Loader {
        id: brightness
        objectName: "BrightnessSlider"
        active: MainWindow.brightness_available
        x: 16
        y: card.cells[0].pos
        width: card.inner
        height: card.cells[0].size
        sourceComponent: BrightnessSlider {
            onCommitted: (percent) => MainWindow.set_monitor_brightness(percent)
        }
    }

    Loader {
        id: ddcHint
        objectName: "DdcHint"
        active: !MainWindow.brightness_available
        x: 16
        y: card.cells[1].pos
        width: card.inner
        height: card.cells[1].size
        sourceComponent: MutedText {
            text: MainWindow.monitor_failure !== "" ? MainWindow.monitor_failure
                                                    : qsTr("Ative o DDC/CI no menu do monitor para controlar o brilho daqui e pelo Deck.")
            wrapMode: Text.WordWrap
            elide: Text.ElideNone
            clip: true
        }
    }

    // What the turn-off button came to, just above it.
    AnswerLine {
        id: answerLine
        objectName: "monitorAnswer"
        x: 16
        y: card.cells[3].pos
        width: card.inner
        answer: MainWindow.monitor_answer
        ok: MainWindow.monitor_answer_ok
    }

    ActionButton {
        objectName: "turnOffButton"
        x: 16
        y: card.cells[4].pos
        width: card.inner
        height: 38
        icon: "M4 4 H20 C21.1 4 22 4.9 22 6 V15 C22 16.1 21.1 17 20 17 H4 C2.9 17 2 16.1 2 15 V6 C2 4.9 2.9 4 4 4 Z M8 21 H16 M12 17 V21 M4 2 L20 19"
        text: qsTr("Desligar a tela agora")
        onClicked: MainWindow.turn_off_monitor()
    }
}
