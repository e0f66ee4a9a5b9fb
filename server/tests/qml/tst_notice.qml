import QtQuick
import QtTest
import Torvi

// The core's notices in the window: shown over the page until read, the
// "OK" reached and pressed by the keyboard, the next one shown after it.
TestCase {
    id: testCase
    name: "NoticeBanner"
    when: windowShown

    property var read: []
    Connections {
        target: MainWindow
        function onRead_notice(id) { testCase.read = testCase.read.concat([id]) }
    }

    Component { id: mainComponent; Main {} }

    function cleanup() {
        MainWindow.unread_notice = ""
        MainWindow.unread_notice_id = 0
        MainWindow.page = Pages.Home
        read = []
    }

    function test_a_notice_stays_until_read_from_the_keyboard() {
        const win = createTemporaryObject(mainComponent, null)
        win.width = 880
        win.height = 600
        win.show()
        win.requestActivate()
        waitForRendering(win.contentItem)
        compare(findChild(win.contentItem, "noticeText"), null)

        MainWindow.unread_notice = "As configurações não puderam ser lidas e foram guardadas como settings.txt.bad; valem os padrões."
        MainWindow.unread_notice_id = 7
        const text = findChild(win.contentItem, "noticeText")
        verify(text !== null)
        compare(text.text, MainWindow.unread_notice)
        // Whole, on its lines, inside the window.
        verify(text.lineCount >= 1)
        verify(!text.truncated)
        const banner = findChild(win.contentItem, "noticeBanner")
        verify(banner.x + banner.width <= win.width, banner.x + banner.width)

        // Another page: still there.
        MainWindow.nav_system()
        waitForRendering(win.contentItem)
        verify(findChild(win.contentItem, "noticeText") !== null)

        const ok = findChild(win.contentItem, "noticeOk")
        let reached = false
        for (let i = 0; i < 80 && !reached; ++i) {
            keyClick(Qt.Key_Tab)
            reached = win.activeFocusItem === ok.focus_target
        }
        verify(reached, "Tab never reached the notice's OK")
        read = []
        keyClick(Qt.Key_Space)
        compare(read, [7])

        // The core's next snapshot: the following notice, then none.
        MainWindow.unread_notice = "Pareado com Pixel 8"
        MainWindow.unread_notice_id = 8
        compare(findChild(win.contentItem, "noticeText").text, "Pareado com Pixel 8")
        MainWindow.unread_notice = ""
        tryCompare(banner, "status", Loader.Null)
        compare(findChild(win.contentItem, "noticeText"), null)
    }
}
