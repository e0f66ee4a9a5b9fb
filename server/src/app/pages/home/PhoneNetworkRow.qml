import QtQuick
import Torvi

// How the phone reaches the network: cable or Wi-Fi, coloured by signal.
Item {
    id: row

    readonly property int _level: MainWindow.signal_level

    height: 16

    Icon {
        objectName: "icon"
        x: 0
        y: 1.5
        width: 13
        height: 13
        commands: MainWindow.phone_on_usb
                  ? "M12 3 V11 M7.4 6.3 A8 8 0 1 0 16.6 6.3"
                  : "M2 9 C7.5 4 16.5 4 22 9 M5.5 12.5 C9.3 9.2 14.7 9.2 18.5 12.5 M9 16 C10.8 14.6 13.2 14.6 15 16 M12 19 L12 19.1"
        color: Math.abs(row._level) < 1e-6 ? Theme.green
             : Math.abs(row._level - 1) < 1e-6 ? Theme.amber : Theme.red
    }
    PlainText {
        objectName: "text"
        x: 19
        width: Math.max(0, row.width - 19)
        height: 16
        text: MainWindow.network_text
        color: Theme.icon
        font.pointSize: Theme.pt(11.5)
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}
