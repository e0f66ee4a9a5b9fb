import QtQuick
import Torvi

// The System page's latency card: the PC's sound output, its latency and
// the driver switch that lowers it or puts it back.
SystemCard {
    id: latencyCard

    // The icon of the buttons that ask for the administrator.
    property string shield: ""

    title: qsTr("LATÊNCIA DO PC")

    SystemRow {
        id: latencyRow
        objectName: "latencyRow"
        width: parent.width
        height: stacked ? stacked_height : Math.max(64, text_height)
        line_spacing: 2
        title: MainWindow.output_name !== "" ? MainWindow.output_name : qsTr("Saída de som do PC")
        hint: MainWindow.output_latency_text
        note: MainWindow.driver_switch_result
        note_name: "LatencyNoteLine"

        Loader {
            objectName: "LatencyReduceButton"
            height: latencyRow.height
            active: MainWindow.latency_card_state === 1
            sourceComponent: latencyReduceButton
        }
        Loader {
            objectName: "LatencyRestoreButton"
            height: latencyRow.height
            active: MainWindow.latency_card_state === 2
            sourceComponent: latencyRestoreButton
        }
        Loader {
            objectName: "LatencyCond"
            height: latencyRow.height
            active: MainWindow.latency_card_state === 0
            sourceComponent: latencyCond
        }
    }

    Component {
        id: latencyReduceButton
        ActionButton {
            face_height: 38
            tone: 1
            text: MainWindow.driver_switch_running ? qsTr("Trocando e medindo…") : qsTr("Reduzir (administrador)")
            icon: latencyCard.shield // qmllint disable unqualified
            enabled: !MainWindow.driver_switch_running
            onClicked: MainWindow.switch_audio_driver_on()
        }
    }
    Component {
        id: latencyRestoreButton
        ActionButton {
            face_height: 38
            text: MainWindow.driver_switch_running ? qsTr("Aguardando…") : qsTr("Voltar ao original")
            icon: latencyCard.shield // qmllint disable unqualified
            enabled: !MainWindow.driver_switch_running
            onClicked: MainWindow.switch_audio_driver_off()
        }
    }
    Component {
        id: latencyCond
        Item {
            implicitWidth: tag.width
            Tag {
                id: tag
                objectName: "latencyTag"
                y: (parent.height - 22) / 2
                text: MainWindow.low_latency_ok ? "OK" : "—"
                tone: MainWindow.low_latency_ok ? 1 : 0
            }
        }
    }
}
