import QtQuick
import Torvi

// The toolkit's own notice, which its licence asks the program to show:
// its logo, version, licence and site. A click opens the site with the
// toolkit's own opener, not the window's link rule.
Card {
    id: card

    readonly property string site: "https://www.qt.io/"
    // Replaced by tests; the default opens the desktop's browser.
    property var open_url: (url) => Qt.openUrlExternally(url)

    readonly property real box_height: 40 + 4 + notice.implicitHeight
    readonly property real min_width: Math.ceil(notice.implicitWidth) + 16
    readonly property real min_height: box_height + 16

    Item {
        id: box
        objectName: "qtBox"
        x: 8
        y: Math.max(8, (card.height - card.box_height) / 2)
        width: card.width - 16
        height: card.box_height

        // The toolkit's mark, drawn rather than loaded: its picture ships
        // only inside the widgets library's message box.
        Rectangle {
            objectName: "qtLogo"
            x: (box.width - width) / 2
            width: 40
            height: 40
            radius: 8
            color: Theme.qtGreen
            Accessible.role: Accessible.Graphic
            Accessible.name: "Qt"

            Text {
                anchors.centerIn: parent
                text: "Qt"
                textFormat: Text.PlainText
                color: Theme.white
                font.pixelSize: 18
                font.weight: Font.Bold
                Accessible.ignored: true
            }
        }
        PlainText {
            id: notice
            objectName: "qtNotice"
            y: 44
            width: box.width
            text: "Qt " + AboutInfo.qt_version + " · LGPL-3.0\nwww.qt.io"
            horizontalAlignment: Text.AlignHCenter
            color: Theme.muted
            font.pointSize: Theme.pt(12)
        }
        Pressable {
            objectName: "qtTouch"
            anchors.fill: parent
            ring.corner: 8
            onActivated: card.open_url(card.site) // qmllint disable type
        }
    }
}
