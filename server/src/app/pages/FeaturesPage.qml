import QtQuick
import QtQuick.Controls.Basic as Controls
import Torvi

// The Features page: six cards in three rows inside a scrolling area. The
// cards hold the page's conditional blocks, each a Loader named after it.
Item {
    id: page
    objectName: "FeaturesPage"

    readonly property real viewWidth: Math.max(0, width - 44)
    readonly property real viewHeight: Math.max(50, height - 76)
    readonly property real contentWidth: Math.max(viewWidth, 222)
    readonly property real contentHeight: Math.max(viewHeight, 684)
    readonly property real cardWidth: (contentWidth - 22) / 2

    PageHeader {
        objectName: "header"
        x: 22
        y: 20
        width: page.viewWidth
        height: 34
        title: qsTr("Recursos")
    }

    Flickable {
        id: view
        objectName: "scrollView"
        x: 22
        y: 68
        width: page.viewWidth
        height: page.viewHeight
        contentWidth: page.contentWidth
        contentHeight: page.contentHeight
        clip: true
        // Dragging the content must not pan it: the cards' own controls take the pointer.
        interactive: false
        boundsBehavior: Flickable.StopAtBounds

        Controls.ScrollBar.vertical: Controls.ScrollBar {
            objectName: "verticalBar"
            width: 14
            policy: Controls.ScrollBar.AsNeeded
        }
        Controls.ScrollBar.horizontal: Controls.ScrollBar {
            objectName: "horizontalBar"
            height: 14
            policy: Controls.ScrollBar.AsNeeded
        }

        Item {
            objectName: "cardColumn"
            width: page.contentWidth
            height: page.contentHeight

            WebcamCard { x: 0; y: 0; width: page.cardWidth; height: 236 }
            MicCard { x: page.cardWidth + 12; y: 0; width: page.cardWidth; height: 236 }
            ScreenCard { x: 0; y: 248; width: page.cardWidth; height: 236 }
            MonitorCard { x: page.cardWidth + 12; y: 248; width: page.cardWidth; height: 236 }
            PhoneAudioCard { x: 0; y: 496; width: page.cardWidth; height: 176 }
            PresentationCard { x: page.cardWidth + 12; y: 496; width: page.cardWidth; height: 176 }
        }
    }

    // A non-interactive Flickable ignores the wheel; this area scrolls it
    // and lets every press through to the cards.
    MouseArea {
        objectName: "wheelArea"
        x: view.x
        y: view.y
        width: view.width
        height: view.height
        acceptedButtons: Qt.NoButton
        onWheel: (wheel) => {
            const dy = wheel.pixelDelta.y !== 0 ? wheel.pixelDelta.y : wheel.angleDelta.y / 120 * 60
            const dx = wheel.pixelDelta.x !== 0 ? wheel.pixelDelta.x : wheel.angleDelta.x / 120 * 60
            view.contentY = Math.max(0, Math.min(view.contentHeight - view.height, view.contentY - dy))
            view.contentX = Math.max(0, Math.min(view.contentWidth - view.width, view.contentX - dx))
        }
    }
}
