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
    color: Theme.window

    // The standard controls (the scroll bars), the tray's menu and Qt's file
    // chooser take their colours from here: always the dark ones, whatever
    // the desktop's own scheme.
    palette {
        window: Theme.window
        windowText: Theme.text
        base: Theme.card
        alternateBase: Theme.tile
        text: Theme.text
        button: Theme.raised
        buttonText: Theme.text
        brightText: Theme.white
        light: Theme.raisedHover
        midlight: Theme.raised
        mid: Theme.track
        dark: Theme.dim
        shadow: Theme.window
        highlight: Theme.accent
        highlightedText: Theme.textOnAccent
        placeholderText: Theme.dim
        link: Theme.accent
        toolTipBase: Theme.dialog
        toolTipText: Theme.text
    }
    // Greyed entries (the tray menu's) in the dim colour. Set once the roles
    // above are in: each of those covers every colour group.
    Component.onCompleted: {
        palette.disabled.windowText = Theme.dim
        palette.disabled.text = Theme.dim
        palette.disabled.buttonText = Theme.dim
    }

    // The count badge of the Messages and Files entries.
    property Component entryMarker: Component { NavEntryMarker {} }

    readonly property bool bannerShown: MainWindow.update_version !== ""

    // The program builds the page once it has reported the window.
    property bool pagesHeld: false
    function pageIs(k) { return !pagesHeld && Math.abs(MainWindow.page - k) < 1e-6 }

    // The badges follow their counts; the page area's width is published for
    // the pages.
    Binding { target: MainWindow; property: "messages_badge"; value: MainWindow.unread_count }
    Binding { target: MainWindow; property: "files_badge"; value: MainWindow.transfer_count }
    Binding { target: MainWindow; property: "page_area_width"; value: pageArea.width }
    Binding { target: MainWindow; property: "width"; value: root.width }
    Binding { target: MainWindow; property: "height"; value: root.height }

    // Its colour steps by one when the root's redraw toggle flips, which
    // makes the whole window be drawn again.
    Rectangle {
        objectName: "background"
        anchors.fill: parent
        color: MainWindow.redraw_toggle ? Theme.windowRedraw : Theme.window
    }

    // Built with the pages, once the window is reported, and so still before
    // its first frame.
    Loader {
        objectName: "sidebarHolder"
        width: 212
        height: root.height
        active: !root.pagesHeld
        sourceComponent: Sidebar {
            marker: root.entryMarker // qmllint disable unqualified
            bannerShown: root.bannerShown // qmllint disable unqualified
        }
    }

    // Only the page shown exists; each switch builds the new one afresh.
    Item {
        id: pageArea
        objectName: "pageArea"
        x: 212
        width: root.width - 212
        // A notice takes its own room at the foot: the page ends above it.
        height: root.height - (notice.item ? notice.height + 16 : 0)

        Loader {
            objectName: "page0"
            anchors.fill: parent
            active: root.pageIs(Pages.Home)
            source: "pages/HomePage.qml"
        }
        Loader {
            objectName: "page1"
            anchors.fill: parent
            active: root.pageIs(Pages.Files)
            source: "pages/FilesPage.qml"
        }
        Loader {
            objectName: "page2"
            anchors.fill: parent
            active: root.pageIs(Pages.Phone)
            source: "pages/PhonePage.qml"
        }
        Loader {
            objectName: "page3"
            anchors.fill: parent
            active: root.pageIs(Pages.Features)
            source: "pages/FeaturesPage.qml"
        }
        Loader {
            objectName: "page5"
            anchors.fill: parent
            active: root.pageIs(Pages.Messages)
            source: "pages/MessagesPage.qml"
        }
        Loader {
            objectName: "page6"
            anchors.fill: parent
            active: root.pageIs(Pages.About)
            source: "pages/AboutPage.qml"
        }
        Loader {
            objectName: "page4"
            anchors.fill: parent
            active: root.pageIs(Pages.System)
            source: "pages/SystemPage.qml"
        }
    }

    // Below the page, until read.
    Loader {
        id: notice
        objectName: "noticeBanner"
        x: pageArea.x + 16
        y: root.height - height - 16
        width: pageArea.width - 32
        active: !root.pagesHeld && MainWindow.unread_notice !== ""
        sourceComponent: NoticeBanner {}
    }

    // Ctrl+1 … Ctrl+7 open the pages in the sidebar's order; not behind the
    // pairing dialog.
    readonly property var pageOpeners: ["nav_home", "nav_messages", "nav_files", "nav_phone", "nav_features",
                                        "nav_system", "nav_about"]
    Instantiator {
        model: root.pageOpeners.length
        delegate: Shortcut {
            required property int index
            sequence: "Ctrl+" + (index + 1)
            enabled: !root.pagesHeld && !pairDialog.active // qmllint disable unqualified
            onActivated: MainWindow[root.pageOpeners[index]]() // qmllint disable unqualified
        }
    }

    // Above everything else, the sidebar included.
    Loader {
        id: pairDialog
        objectName: "pairDialog"
        width: root.width
        height: root.height
        active: MainWindow.pairing_code_text !== ""
        source: "PairDialog.qml"
    }
}
