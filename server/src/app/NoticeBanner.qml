import QtQuick
import Torvi

// The core's oldest unread notice (a damaged settings file, a pairing's
// result, ...), below the page until its "OK" is pressed.
Rectangle {
    id: banner

    readonly property Item focus_target: okButton.focus_target

    height: Math.max(56, message.implicitHeight + 24)
    radius: 14
    color: Theme.dialog
    border.color: Theme.amber
    border.width: 1

    Icon {
        objectName: "icon"
        x: 14
        y: (banner.height - 18) / 2
        width: 18
        height: 18
        commands: "M12 3 L22 20 H2 Z M12 10 V14 M12 17 V17.5"
        color: Theme.amber
    }
    PlainText {
        id: message
        objectName: "noticeText"
        x: 44
        y: (banner.height - implicitHeight) / 2
        width: okButton.x - 12 - x
        text: MainWindow.unread_notice
        wrapMode: Text.Wrap
        color: Theme.text
        font.pointSize: Theme.pt(12)
        Accessible.role: Accessible.AlertMessage
    }
    ActionButton {
        id: okButton
        objectName: "noticeOk"
        x: banner.width - width - 12
        y: (banner.height - height) / 2
        text: qsTr("Entendi")
        onClicked: MainWindow.read_notice(MainWindow.unread_notice_id)
    }
}
