import QtQuick
import Torvi

// The phone's temperature, or its battery saver while it is not warm.
Item {
    id: slot

    readonly property bool _warm: Math.abs(MainWindow.thermal_level) >= 1e-6

    implicitWidth: tag.implicitWidth
    height: 26

    Tag {
        id: tag
        objectName: "tag"
        y: 2
        width: slot.width
        text: !slot._warm && MainWindow.battery_saver ? qsTr("Economia de bateria") : MainWindow.thermal_text
        tone: slot._warm || MainWindow.battery_saver ? 2 : 1
    }
}
