import QtQuick
import Torvi

FeatureCard {
    id: card
    objectName: "presentationCard"

    title: qsTr("Apresentação")
    tint: Theme.amber
    icon: "M3 4 H21 V16 H3 Z M12 16 V20 M8 21 L12 20 L16 21 M7 12 L10 9 L13 11 L17 7"
    trailing_width: 38

    readonly property var cells: column([textCell(hint), filler, textCell(status)])

    SettingSwitch {
        objectName: "laserSwitch"
        x: card.trailing_x
        y: card.trailing_y
        key: "laser"
    }

    MutedText {
        id: hint
        objectName: "hint"
        x: 16
        y: card.cells[0].pos
        width: card.inner
        height: card.cells[0].size
        text: qsTr("No celular: Início → Slides. Volume e botões passam os slides; segurar e apontar desenha o laser vermelho aqui.")
        wrapMode: Text.WordWrap
        elide: Text.ElideNone
        clip: true
    }

    PlainText {
        id: status
        objectName: "status"
        x: 16
        y: card.cells[2].pos
        width: card.inner
        height: card.cells[2].size
        text: MainWindow.laser_failure !== "" ? MainWindow.laser_failure
              : MainWindow.laser ? qsTr("Laser permitido nesta tela") : qsTr("Laser desligado neste PC (slides continuam)")
        color: Theme.icon
        font.pixelSize: 12
        elide: Text.ElideRight
    }
}
