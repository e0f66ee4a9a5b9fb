import QtQuick
import QtTest
import Torvi

// The core's notices in the window: shown below the page until read, the
// "OK" reached and pressed by the keyboard, the next one shown after it;
// the page ends above it, so it hides no control nor its focus ring.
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
    Component { id: listModel; ListModel {} }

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

    function shown(item) {
        for (let i = item; i; i = i.parent)
            if (!i.visible || i.opacity === 0) return false
        return true
    }

    // What is left of an item in the window once every clip above it has cut it.
    function seen(win, item) {
        const p = item.mapToItem(win.contentItem, 0, 0)
        let r = { x1: p.x, y1: p.y, x2: p.x + item.width, y2: p.y + item.height }
        for (let i = item.parent; i; i = i.parent) {
            if (!i.clip) continue
            const c = i.mapToItem(win.contentItem, 0, 0)
            r = { x1: Math.max(r.x1, c.x), y1: Math.max(r.y1, c.y),
                  x2: Math.min(r.x2, c.x + i.width), y2: Math.min(r.y2, c.y + i.height) }
        }
        return { whole: { x1: p.x, y1: p.y, x2: p.x + item.width, y2: p.y + item.height }, seen: r }
    }

    function test_the_last_control_of_each_page_shows_its_whole_ring_above_a_notice_data() {
        const rows = []
        for (const size of [[880, 600], [960, 620]])
            for (const page of [["home", Pages.Home], ["messages", Pages.Messages], ["files", Pages.Files],
                                ["phone", Pages.Phone], ["features", Pages.Features], ["system", Pages.System],
                                ["about", Pages.About]])
                rows.push({ tag: page[0] + " " + size[0] + "x" + size[1], page: page[1], width: size[0], height: size[1] })
        return rows
    }

    function test_the_last_control_of_each_page_shows_its_whole_ring_above_a_notice(data) {
        TestState.apply("paired")
        const win = createTemporaryObject(mainComponent, null)
        win.width = data.width
        win.height = data.height
        win.show()
        win.requestActivate()
        // Messages with a list whose rows take the focus.
        const rows = listModel.createObject(win)
        for (let i = 0; i < 12; ++i)
            rows.append({ id: i + 1, app: "Zap", title: "Pessoa " + i, text: "Oi", time: "09:41", replied_text: "",
                          can_reply: true, unread: false })
        MainWindow.notification_rows = rows
        MainWindow.page = data.page
        MainWindow.unread_notice = "As configurações não puderam ser lidas e foram guardadas como settings.txt.bad; valem os padrões."
        MainWindow.unread_notice_id = 7
        waitForRendering(win.contentItem)
        const area = findChild(win.contentItem, "pageArea")
        const banner = findChild(win.contentItem, "noticeBanner")
        const bannerTop = banner.mapToItem(win.contentItem, 0, 0).y
        verify(area.height > 0)
        verify(area.mapToItem(win.contentItem, 0, area.height).y <= bannerTop, "the page runs under the notice")

        let last = null
        const walk = (item) => {
            for (let i = 0; i < item.children.length; ++i) {
                const c = item.children[i]
                if (!shown(c)) continue
                if (c.activeFocusOnTab && c.width > 0 && c.height > 0) last = c
                walk(c)
            }
        }
        walk(area)
        verify(last !== null)
        last.forceActiveFocus(Qt.TabFocusReason)
        waitForRendering(win.contentItem)
        const ring = findChild(last, "focusRing")
        verify(ring !== null && ring.visible, "no ring on " + last)
        const r = seen(win, ring)
        // The ring whole: no clip cuts it, and it ends above the notice.
        compare(r.seen.y1, r.whole.y1, "ring cut at its top")
        compare(r.seen.y2, r.whole.y2, "ring cut at its foot")
        verify(r.whole.y2 <= bannerTop, "ring under the notice: " + r.whole.y2 + " > " + bannerTop)
        if (TestState.screenshot_dir() !== "")
            grabImage(win.contentItem).save(TestState.screenshot_dir() + "/notice-" + data.tag.replace(" ", "-") + ".png")
        MainWindow.page = Pages.Home
        waitForRendering(win.contentItem)
    }
}
