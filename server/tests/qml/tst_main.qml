import QtQuick
import QtTest
import Torvi

TestCase {
    name: "MainWindow"

    Component {
        id: mainComponent
        Main {}
    }

    function test_title() {
        const w = createTemporaryObject(mainComponent, null)
        verify(w !== null)
        compare(w.title, "Torvi Server")
    }

    function test_root_bindings() {
        const w = createTemporaryObject(mainComponent, null)
        w.width = 1000
        compare(MainWindow.page_area_width, 788)
        compare(MainWindow.width, 1000)
        MainWindow.unread_count = 4
        compare(MainWindow.messages_badge, 4)
        MainWindow.transfer_count = 2
        compare(MainWindow.files_badge, 2)
        MainWindow.nav_files()
        compare(MainWindow.page, 1)
        MainWindow.nav_home()
        compare(MainWindow.page, 0)
    }

    // The scroll bars are the toolkit's own controls: they must draw with the
    // window's dark palette, not the desktop's light default.
    function test_standard_controls_use_the_dark_palette() {
        const w = createTemporaryObject(mainComponent, null)
        MainWindow.nav_about()
        const bar = findChild(w.contentItem, "verticalBar")
        verify(bar !== null)
        verify(Qt.colorEqual(bar.palette.window, Theme.window), String(bar.palette.window))
        verify(Qt.colorEqual(bar.palette.mid, Theme.track), String(bar.palette.mid))
        verify(Qt.colorEqual(bar.contentItem.color, Theme.track), String(bar.contentItem.color))
        MainWindow.nav_home()
    }
}
