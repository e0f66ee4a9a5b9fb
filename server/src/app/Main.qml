import QtQuick
import QtQuick.Window
import Torvi

Window {
    id: root
    objectName: "mainWindow"
    title: "Torvi Server"
    width: 960
    height: 620
    minimumWidth: 880
    minimumHeight: 600
    color: "#0B111E"

    // The root's bindings: the badges follow their counts, the page area is
    // what the 212-wide sidebar leaves.
    Binding { target: MainWindow; property: "messages_badge"; value: MainWindow.unread_count }
    Binding { target: MainWindow; property: "files_badge"; value: MainWindow.transfer_count }
    Binding { target: MainWindow; property: "page_area_width"; value: root.width - 212 }
    Binding { target: MainWindow; property: "width"; value: root.width }
    Binding { target: MainWindow; property: "height"; value: root.height }

    Text {
        anchors.centerIn: parent
        text: "Torvi Server"
        textFormat: Text.PlainText
        font.pixelSize: 22
        color: "#E8EEF8"
    }
}
