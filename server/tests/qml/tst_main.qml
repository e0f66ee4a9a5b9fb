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
}
