import QtQuick
import QtTest
import Torvi

// The window driven by the keyboard alone: Tab and Shift+Tab through every
// control of the sidebar and the page in reading order, the focus ring, the
// keys that press, the arrows in the sidebar and the lists, Ctrl+number.
TestCase {
    id: testCase
    name: "Keyboard"
    when: windowShown

    Component { id: mainComponent; Main {} }
    Component { id: listModel; ListModel {} }

    property var win: null

    function model(rows) {
        const m = listModel.createObject(testCase)
        for (const r of rows) m.append(r)
        return m
    }

    function initTestCase() {
        TestState.apply("paired")
        const activity = []
        for (let i = 0; i < 12; ++i)
            activity.push({ time: "10:" + (10 + i), text: "Linha " + i, icon: "M5 12 L10 17 L19 7", color: "#6FD49B" })
        MainWindow.activity_rows = model(activity)
        const conversations = []
        for (let i = 0; i < 6; ++i)
            conversations.push({ id: i + 1, app: "Zap", title: "Pessoa " + i, text: "Oi", time: "09:41",
                                 replied_text: "", can_reply: true, unread: false })
        MainWindow.notification_rows = model(conversations)
        MainWindow.history_rows = model([
            { name: "a.jpg", size_text: "2,4 MB", status_text: "", time_text: "10:02", has_path: true, incoming: true, ok: true },
            { name: "b.pdf", size_text: "812 KB", status_text: "", time_text: "09:58", has_path: false, incoming: false, ok: true }])
        MainWindow.phone_folder_rows = model([
            { name: "Camera", size_text: "", date_text: "01/02/2024", is_dir: true },
            { name: "a.jpg", size_text: "2,4 MB", date_text: "11/06/2024", is_dir: false }])
    }

    function init() {
        MainWindow.page = Pages.Home
        MainWindow.files_tab = Pages.OnPc
        win = createTemporaryObject(mainComponent, null)
        win.width = 960
        win.height = 620
        win.show()
        win.requestActivate()
        waitForRendering(win.contentItem)
    }

    function cleanup() {
        MainWindow.page = Pages.Home
        MainWindow.files_tab = Pages.OnPc
        MainWindow.selected_conversation = -1
    }

    function shown(item) {
        for (let i = item; i; i = i.parent)
            if (!i.visible || i.opacity === 0) return false
        return true
    }

    // Every item the keyboard should reach, in the items' order.
    function reachable() {
        const out = []
        const walk = (item) => {
            for (let i = 0; i < item.children.length; ++i) {
                const c = item.children[i]
                if (!shown(c)) continue
                if (c.activeFocusOnTab && c.width > 0 && c.height > 0) out.push(c)
                walk(c)
            }
        }
        walk(win.contentItem)
        return out
    }

    function focused() { return win.activeFocusItem }

    // Tab from the window's start until the focus comes back round; `each`
    // looks at every stop while it has the focus.
    function tour(key, each) {
        const seen = []
        for (let n = 0; n < 200; ++n) {
            keyClick(key)
            const f = focused()
            if (f === null || seen.indexOf(f) >= 0) break
            seen.push(f)
            if (each) each(f)
        }
        return seen
    }

    function nameOf(item) {
        let name = item.objectName
        for (let i = item.parent; i; i = i.parent)
            if (i.objectName !== "") return name + " in " + i.objectName
        return name
    }

    // Top to bottom, and left to right within a line, inside each card;
    // the cards themselves come as the page stacks them.
    function cardOf(item) {
        for (let i = item.parent; i && i !== win.contentItem; i = i.parent)
            if (i.radius !== undefined && i.radius >= 16 && i.width > 100) return i
        return null
    }
    // Positions are taken as each has the focus: a list scrolls to it.
    function outOfOrder(items, places) {
        const out = []
        for (let k = 1; k < items.length; ++k) {
            const a = items[k - 1], b = items[k]
            if (cardOf(a) === null || cardOf(a) !== cardOf(b)) continue
            const pa = places[k - 1], pb = places[k]
            const sameLine = pb.y < pa.y + a.height / 2 && pa.y < pb.y + b.height / 2
            if (sameLine ? pb.x < pa.x : pb.y < pa.y) out.push(nameOf(a) + " before " + nameOf(b))
        }
        return out
    }

    readonly property var views: [
        { tag: "home", page: Pages.Home }, { tag: "messages", page: Pages.Messages },
        { tag: "files on the PC", page: Pages.Files, tab: Pages.OnPc },
        { tag: "files on the phone", page: Pages.Files, tab: Pages.OnPhone },
        { tag: "phone", page: Pages.Phone }, { tag: "features", page: Pages.Features },
        { tag: "system", page: Pages.System }, { tag: "about", page: Pages.About }
    ]

    function test_tab_order_data() { return views }

    function test_tab_order(data) {
        MainWindow.page = data.page
        MainWindow.files_tab = data.tab || 0
        waitForRendering(win.contentItem)
        const expected = reachable()
        // The sidebar's seven entries and the server switch, then the page's own.
        verify(expected.length > 8, "the page has controls of its own")
        const places = []
        const forward = tour(Qt.Key_Tab, (f) => {
            const p = f.mapToItem(win.contentItem, 0, 0)
            // Where it sits in its content, a scrolled view's offset taken off.
            let dy = 0
            for (let v = f.parent; v; v = v.parent)
                if (v.contentY !== undefined) dy += v.contentY
            places.push({ x: p.x, y: p.y + dy })
        })
        compare(forward.map(nameOf), expected.map(nameOf), "Tab reaches every control once, in order")
        for (let k = 0; k < 7; ++k) compare(forward[k].parent.objectName, "entry" + k, "the sidebar comes first")
        compare(outOfOrder(forward, places), [], "reading order inside each card")
        // Shift+Tab walks the same way back.
        const back = tour(Qt.Key_Backtab)
        compare(back.map(nameOf), expected.slice().reverse().map(nameOf), "Shift+Tab goes back the same way")
    }

    // Whatever has the focus shows the ring, in the ring's colour, and a
    // scrolled view brings it into sight.
    function test_focus_ring_data() { return views }

    function test_focus_ring(data) {
        MainWindow.page = data.page
        MainWindow.files_tab = data.tab || 0
        waitForRendering(win.contentItem)
        tour(Qt.Key_Tab, (item) => {
            const ring = findChild(item, "focusRing")
            if (ring === null) {
                verify(item.cursorVisible !== undefined, nameOf(item) + " draws its own focus")
                return
            }
            verify(ring.visible, nameOf(item))
            compare(Qt.color(ring.border.color), Theme.focusRing)
            compare(ring.border.width, 2)
            for (let v = item.parent; v; v = v.parent) {
                if (v.contentY === undefined) continue
                const p = item.mapToItem(v, 0, 0)
                verify(p.y >= -0.5 && p.y + item.height <= v.height + 0.5, nameOf(item) + " scrolled into sight")
                break
            }
        })
    }

    function test_keys_press_data() {
        return [
            { tag: "sidebar entry by Return", key: Qt.Key_Return, steps: 4, check: () => MainWindow.page === Pages.Phone },
            { tag: "sidebar entry by Space", key: Qt.Key_Space, steps: 7, check: () => MainWindow.page === Pages.About },
            { tag: "server switch by Space", key: Qt.Key_Space, steps: 8, check: () => !findChild(win.contentItem, "serverSwitch").checked },
        ]
    }

    function test_keys_press(data) {
        MainWindow.server_on = true
        for (let k = 0; k < data.steps; ++k) keyClick(Qt.Key_Tab)
        keyClick(data.key)
        verify(data.check())
        MainWindow.server_on = true
    }

    // A tile and a switch on the page answer both keys.
    function test_page_controls_press() {
        const spy = createTemporaryObject(spyComponent, testCase, { target: MainWindow, signalName: "send_clipboard" })
        const tile = findChild(win.contentItem, "clipboardTile")
        findChild(tile, "touch").forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Space)
        keyClick(Qt.Key_Return)
        keyClick(Qt.Key_Enter)
        compare(spy.count, 3)
    }
    Component { id: spyComponent; SignalSpy {} }

    // Up and Down move within the sidebar and within a list, and stop at
    // its ends.
    function test_arrows() {
        findChild(findChild(win.contentItem, "entry0"), "touch").forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Down)
        compare(focused().parent.objectName, "entry2")
        keyClick(Qt.Key_Up)
        compare(focused().parent.objectName, "entry1")
        keyClick(Qt.Key_Up)
        keyClick(Qt.Key_Up)
        compare(focused().parent.objectName, "entry0", "the first stays")

        const rows = findChild(win.contentItem, "ActivityList")
        const first = findChild(rows, "touch")
        first.forceActiveFocus(Qt.TabFocusReason)
        for (let k = 0; k < 11; ++k) keyClick(Qt.Key_Down)
        compare(focused().parent.time, "10:21", "the last line")
        verify(rows.contentY > 0, "the list followed the focus")
        keyClick(Qt.Key_Down)
        compare(focused().parent.time, "10:21", "the last stays")
        for (let k = 0; k < 11; ++k) keyClick(Qt.Key_Up)
        compare(focused().parent.time, "10:10")
        compare(rows.contentY, 0)
    }

    // A list is one Tab stop: from any of 41 conversations the reply box is
    // as many Tabs away as from a list of one, and Shift+Tab from the box
    // comes back to the list's first row. Up and Down still go row by row.
    function test_a_list_is_one_tab_stop() {
        const before = MainWindow.notification_rows
        const conversations = []
        for (let i = 0; i < 41; ++i)
            conversations.push({ id: i + 1, app: "Zap", title: "Pessoa " + i, text: "Oi", time: "09:41",
                                 replied_text: "", can_reply: true, unread: false })
        MainWindow.notification_rows = model(conversations)
        MainWindow.page = Pages.Messages
        MainWindow.selected_conversation = 1
        MainWindow.conversation_id = 1
        MainWindow.conversation_title = "Pessoa 0"
        MainWindow.conversation_app = "Zap"
        MainWindow.conversation_text = "Oi"
        MainWindow.conversation_can_reply = true
        waitForRendering(win.contentItem)
        const rows = findChild(win.contentItem, "ConversationRows")
        const field = findChild(win.contentItem, "input")
        verify(field !== null, "the reply box")
        const firstRow = findChild(findChild(win.contentItem, "ConversationRow"), "touch")
        const tabsToReply = (start) => {
            start.forceActiveFocus(Qt.TabFocusReason)
            for (let n = 1; n <= 100; ++n) {
                keyClick(Qt.Key_Tab)
                if (field.activeFocus) return n
            }
            return -1
        }
        const fromFirst = tabsToReply(firstRow)
        verify(fromFirst > 0 && fromFirst <= 3, "Tabs from the list to the reply box: " + fromFirst)
        console.log("Tabs from the conversation list to the reply box: " + fromFirst)
        // Down to the 30th row, then Tab: the same count.
        firstRow.forceActiveFocus(Qt.TabFocusReason)
        for (let k = 0; k < 29; ++k) keyClick(Qt.Key_Down)
        compare(win.activeFocusItem.parent.title, "Pessoa 29", "Down goes row by row")
        let n = 0
        while (!field.activeFocus && n < 100) {
            keyClick(Qt.Key_Tab)
            ++n
        }
        compare(n, fromFirst, "from the 30th row as from the first")
        for (let k = 0; k < fromFirst; ++k) keyClick(Qt.Key_Backtab)
        compare(win.activeFocusItem, firstRow, "Shift+Tab comes back to the list's first row")

        MainWindow.notification_rows = before
        MainWindow.conversation_title = ""
        MainWindow.conversation_id = -1
        MainWindow.conversation_can_reply = false
    }

    // The phone's listing and the language chips are one Tab stop each,
    // with arrows inside: Up and Down row by row, Right into a file's
    // buttons and Left back; the chips Left and Right, their stop the
    // language in force. Each page's count of stops is printed.
    function test_lists_and_chips_are_one_tab_stop() {
        const before = MainWindow.phone_folder_rows
        const entries = []
        for (let i = 0; i < 8; ++i)
            entries.push({ name: i < 3 ? "Pasta " + i : "IMG_" + i + ".jpg", size_text: i < 3 ? "" : "2,4 MB",
                           date_text: "11/06/2024", is_dir: i < 3 })
        MainWindow.phone_folder_rows = model(entries)
        MainWindow.page = Pages.Files
        MainWindow.files_tab = Pages.OnPhone
        waitForRendering(win.contentItem)
        const listing = findChild(win.contentItem, "PhoneEntryRows")
        const inListing = (item) => {
            for (let i = item; i; i = i.parent) if (i.objectName === "PhoneEntryRow") return true
            return false
        }
        const stops = tour(Qt.Key_Tab)
        compare(stops.filter(inListing).length, 1, "the listing is one Tab stop")
        const row = stops.find(inListing)
        row.forceActiveFocus(Qt.TabFocusReason)
        for (let k = 0; k < 3; ++k) keyClick(Qt.Key_Down)
        compare(focused().objectName, "rowTouch")
        const fileRow = focused()
        keyClick(Qt.Key_Right)
        compare(focused().objectName, "openTouch", "Right into the file's buttons")
        keyClick(Qt.Key_Right)
        compare(focused().objectName, "downloadTouch")
        keyClick(Qt.Key_Left)
        keyClick(Qt.Key_Left)
        compare(focused(), fileRow, "Left back to the row")
        keyClick(Qt.Key_Right)
        keyClick(Qt.Key_Down)
        verify(focused() !== fileRow && focused().objectName === "rowTouch", "Down from a button goes to the next row")
        // Tab from a button leaves the listing as from its stop.
        row.forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Tab)
        const after = focused()
        fileRow.forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Right)
        keyClick(Qt.Key_Tab)
        compare(focused(), after, "Tab from a file's button leaves the listing")
        MainWindow.phone_folder_rows = before

        MainWindow.language = "en"
        MainWindow.page = Pages.System
        waitForRendering(win.contentItem)
        const chips = tour(Qt.Key_Tab).filter(f => f.parent.objectName.startsWith("chip"))
        compare(chips.length, 1, "the chips are one Tab stop")
        compare(chips[0].parent.objectName, "chip2", "the language in force")
        chips[0].forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Right)
        compare(focused().parent.objectName, "chip3")
        keyClick(Qt.Key_Left)
        keyClick(Qt.Key_Left)
        compare(focused().parent.objectName, "chip1")
        MainWindow.language = ""

        for (const view of views) {
            MainWindow.page = view.page
            MainWindow.files_tab = view.tab || 0
            waitForRendering(win.contentItem)
            console.log("Tab stops on " + view.tag + ": " + tour(Qt.Key_Tab).length)
        }
    }

    // Tab into Messages lands on the open conversation, wherever it is in
    // the list; with none open, on the first.
    function test_tab_into_messages_lands_on_the_open_conversation() {
        MainWindow.page = Pages.Messages
        MainWindow.selected_conversation = 4
        waitForRendering(win.contentItem)
        const stops = tour(Qt.Key_Tab).filter(f => f.parent.objectName === "ConversationRow")
        compare(stops.length, 1)
        compare(stops[0].parent.title, "Pessoa 3")
        stops[0].forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Up)
        compare(focused().parent.title, "Pessoa 2", "Up still goes row by row")
        MainWindow.selected_conversation = -1
        waitForRendering(win.contentItem)
        compare(tour(Qt.Key_Tab).filter(f => f.parent.objectName === "ConversationRow")[0].parent.title, "Pessoa 0")
    }

    // Ctrl+1 … Ctrl+7 open the pages in the sidebar's order.
    function test_page_keys() {
        const order = [Pages.Home, Pages.Messages, Pages.Files, Pages.Phone, Pages.Features, Pages.System, Pages.About]
        for (let k = order.length - 1; k >= 0; --k) {
            keyClick(Qt.Key_1 + k, Qt.ControlModifier)
            compare(MainWindow.page, order[k], "Ctrl+" + (k + 1))
        }
        keyClick(Qt.Key_8, Qt.ControlModifier)
        compare(MainWindow.page, Pages.Home)
    }
}
