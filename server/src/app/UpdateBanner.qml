import QtQuick
import Torvi

// The sidebar card that announces a newer version; a click opens System.
Rectangle {
    id: banner

    width: 188
    height: 46
    radius: 14
    color: touch.containsMouse ? Theme.accentTintStrong : Theme.accentTint

    // Half away from zero, as the download figure is shown everywhere.
    function percent(fraction) {
        const v = fraction * 100
        return v < 0 ? -Math.round(-v) : Math.round(v)
    }

    Item {
        objectName: "iconColumn"
        x: 12
        width: 18
        height: 46

        Icon {
            objectName: "icon"
            y: 14
            width: 18
            height: 18
            commands: "M12 3 V15 M7 10 L12 15 L17 10 M5 21 H19"
            color: Theme.accent
        }
    }

    Item {
        objectName: "textColumn"
        x: 40
        width: 136
        height: 46

        TitleText {
            id: title
            objectName: "title"
            y: (46 - implicitHeight - subtitle.implicitHeight) / 2
            width: 136
            text: "Torvi " + MainWindow.update_version
            font.pointSize: Theme.pt(12.5)
            elide: Text.ElideRight
        }
        PlainText {
            id: subtitle
            objectName: "subtitle"
            y: title.y + title.implicitHeight
            width: 136
            text: MainWindow.update_downloading
                  ? qsTr("Baixando {}%").replace("{}", banner.percent(MainWindow.update_progress))
                  : qsTr("Nova versão · ver")
            font.pixelSize: 11
            color: Theme.accent
        }
    }

    Pressable {
        id: touch
        objectName: "touch"
        anchors.fill: parent
        onActivated: MainWindow.page = Pages.System
    }
}
