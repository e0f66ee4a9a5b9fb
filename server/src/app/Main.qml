import QtQuick
import QtQuick.Window

Window {
    id: root
    objectName: "mainWindow"
    title: "Torvi Server"
    width: 960
    height: 640
    minimumWidth: 720
    minimumHeight: 480
    color: "#f4f5f7"

    // Closing only hides the window: the server keeps running in the tray.
    onClosing: (close) => {
        close.accepted = false
        root.hide()
    }

    Text {
        anchors.centerIn: parent
        text: "Torvi Server"
        textFormat: Text.PlainText
        font.pixelSize: 22
        color: "#1f2430"
    }
}
