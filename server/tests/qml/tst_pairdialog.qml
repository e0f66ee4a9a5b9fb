import QtQuick
import QtTest
import Torvi

// The pairing dialog over the whole window.
TestCase {
    id: testCase
    name: "PairDialog"
    when: windowShown

    Component { id: mainComponent; Main {} }

    property var win: null
    // Each answer with the code the window showed when it was given.
    property var answers: []

    Connections {
        target: MainWindow
        function onAnswer_pairing(accept) { testCase.answers.push([accept, MainWindow.pairing_code_text]) }
    }

    function reset() {
        MainWindow.page = 2
        MainWindow.pairing_code_text = ""
        MainWindow.pairing_phone_name = ""
        MainWindow.pairing_time_left = 1
    }

    function init() {
        reset()
        answers = []
        win = createTemporaryObject(mainComponent, null)
        win.show()
        waitForRendering(win.contentItem)
    }

    function cleanup() {
        TestLanguage.set("pt")
        reset()
    }

    function open(code, name) {
        MainWindow.pairing_phone_name = name === undefined ? "Celular da Ana" : name
        MainWindow.pairing_code_text = code || "012 345"
        const dialog = findChild(win.contentItem, "pairDialog").item
        verify(dialog !== null)
        return dialog
    }

    function part(root, name) {
        const item = findChild(root, name)
        verify(item !== null, name)
        return item
    }

    function test_texts_data() {
        return [
            { tag: "pt full minute", code: "pt", fraction: 1, title: "Celular da Ana quer parear", count: "Expira em 60 s" },
            { tag: "en full minute", code: "en", fraction: 1, title: "Celular da Ana wants to pair", count: "Expires in 60 s" },
            { tag: "es half", code: "es", fraction: 0.5, title: "Celular da Ana quiere vincularse", count: "Expira en 30 s" },
            { tag: "fr 59 s", code: "fr", fraction: 59 / 60, title: "Celular da Ana veut s'associer", count: "Expire dans 59 s" },
            { tag: "expired", code: "pt", fraction: 0, title: "Celular da Ana quer parear", count: "Expira em 0 s" },
            { tag: "90 s", code: "pt", fraction: 1.5, title: "Celular da Ana quer parear", count: "Expira em 90 s" },
        ]
    }

    function test_texts(data) {
        TestLanguage.set(data.code)
        MainWindow.pairing_time_left = data.fraction
        const dialog = open("012 345")
        compare(part(dialog, "title").text, data.title)
        compare(part(dialog, "code").text, "012 345")
        compare(part(dialog, "countdown").text, data.count)
        compare(part(dialog, "timeBar").value, data.fraction)
    }

    function test_name_is_plain_text_data() {
        return [
            { tag: "markup", name: "<b>x</b>", title: "<b>x</b> quer parear" },
            { tag: "replacement pattern", name: "$& $1", title: "$& $1 quer parear" },
            { tag: "empty", name: "", title: " quer parear" },
        ]
    }

    function test_name_is_plain_text(data) {
        const title = part(open("012 345", data.name), "title")
        compare(title.text, data.title)
        compare(title.textFormat, Text.PlainText)
    }

    // A long phone name takes the title's second line; the card grows to
    // keep every row inside it, in each language.
    function test_long_name_wraps_data() {
        return ["pt", "en", "es", "fr"].map(code => ({ tag: code, code: code }))
    }

    function test_long_name_wraps(data) {
        TestLanguage.set(data.code)
        const dialog = open("012 345", "Galaxy S23 Ultra de Maria Eduarda")
        const title = part(dialog, "title"), card = part(dialog, "card"), countdown = part(dialog, "countdown")
        compare(title.lineCount, 2)
        verify(!title.truncated)
        verify(countdown.y + countdown.height <= card.height - 26 + 1e-9, "the rows stay inside the card")
        verify(card.height >= 356)
        compare(card.y, (dialog.height - card.height) / 2)
    }

    function test_answers() {
        const dialog = open("012 345")
        mouseClick(part(dialog, "confirm"))
        mouseClick(part(dialog, "decline"))
        mouseClick(part(dialog, "confirm"))
        compare(answers, [[true, "012 345"], [false, "012 345"], [true, "012 345"]])
        compare(findChild(win.contentItem, "pairDialog").item, dialog, "only the window closes it")
    }

    // A newer request replaces the code in place: a click at that moment was
    // aimed at the old code and must not answer the new one.
    function test_replaced_code_holds_the_answers() {
        const dialog = open("012 345")
        const confirm = part(dialog, "confirm"), decline = part(dialog, "decline")
        MainWindow.pairing_code_text = "987 654"
        compare(findChild(win.contentItem, "pairDialog").item, dialog)
        compare([confirm.enabled, decline.enabled], [false, false])
        mouseClick(confirm)
        mouseClick(decline)
        compare(answers, [])
        tryVerify(() => confirm.enabled && decline.enabled, 5000)
        mouseClick(confirm)
        compare(answers, [[true, "987 654"]])
        // A fresh dialog answers at once.
        MainWindow.pairing_code_text = ""
        const next = open("111 222")
        mouseClick(part(next, "decline"))
        compare(answers, [[true, "987 654"], [false, "111 222"]])
    }

    function test_blocks_the_window_beneath() {
        const entry = findChild(win.contentItem, "entry3")
        mouseMove(entry, 100, 20)
        verify(entry.hovered)
        const dialog = open("012 345")
        mouseMove(entry, 90, 20)
        verify(!entry.hovered, "hover stops at the backdrop")
        mouseClick(entry)
        mouseClick(part(dialog, "card"), 10, 10)
        mouseClick(part(dialog, "card"), 210, 100)
        compare(MainWindow.page, 2)
        compare(answers, [])
        compare(part(dialog, "backdropTouch").cursorShape, Qt.ArrowCursor)
    }

    // The focus starts on the safe answer and stays in the dialog; Return
    // and Space press the focused answer, Escape declines from either.
    function test_keys_data() {
        return [
            { tag: "Return", keys: [Qt.Key_Return], answer: false },
            { tag: "Enter", keys: [Qt.Key_Enter], answer: false },
            { tag: "Space", keys: [Qt.Key_Space], answer: false },
            { tag: "Escape", keys: [Qt.Key_Escape], answer: false },
            { tag: "Tab, Return", keys: [Qt.Key_Tab, Qt.Key_Return], answer: true },
            { tag: "Right, Space", keys: [Qt.Key_Right, Qt.Key_Space], answer: true },
            { tag: "Backtab, Return", keys: [Qt.Key_Backtab, Qt.Key_Return], answer: true },
            { tag: "Tab, Escape", keys: [Qt.Key_Tab, Qt.Key_Escape], answer: false },
            { tag: "Tab twice, Return", keys: [Qt.Key_Tab, Qt.Key_Tab, Qt.Key_Return], answer: false },
            { tag: "Right, Left, Return", keys: [Qt.Key_Right, Qt.Key_Left, Qt.Key_Return], answer: false },
        ]
    }

    function test_keys(data) {
        const dialog = open("012 345")
        const decline = part(part(dialog, "decline"), "touch"), confirm = part(part(dialog, "confirm"), "touch")
        verify(decline.activeFocus, "the focus starts on Recusar")
        verify(part(decline, "focusRing").visible)
        verify(!part(confirm, "focusRing").visible)
        for (const key of data.keys) {
            keyClick(key)
            verify(decline.activeFocus || confirm.activeFocus, "the focus stays in the dialog")
        }
        compare(answers, [[data.answer, "012 345"]])
        compare(findChild(win.contentItem, "pairDialog").item, dialog, "only the window closes it")
    }

    // Once the dialog closes the focus is back where it was on the page,
    // and Tab goes on from there.
    function test_focus_comes_back_to_the_page() {
        MainWindow.page = Pages.Files
        MainWindow.files_tab = Pages.OnPc
        waitForRendering(win.contentItem)
        const chooser = findChild(win.contentItem, "chooseButton")
        const touch = findChild(chooser, "touch")
        verify(touch !== null, "the Files page's choose button")
        touch.forceActiveFocus(Qt.TabFocusReason)
        open("012 345")
        verify(!touch.activeFocus)
        MainWindow.pairing_code_text = ""
        tryVerify(() => touch.activeFocus, 60000, "back on the button")
        keyClick(Qt.Key_Tab)
        verify(win.activeFocusItem !== touch && win.activeFocusItem !== null, "Tab goes on from it")
        MainWindow.page = 2
    }

    // A replaced code holds the keys as it holds the clicks.
    function test_replaced_code_holds_the_keys() {
        open("012 345")
        MainWindow.pairing_code_text = "987 654"
        for (const key of [Qt.Key_Escape, Qt.Key_Return, Qt.Key_Space, Qt.Key_Tab, Qt.Key_Return])
            keyClick(key)
        compare(answers, [])
    }

    // Behind the dialog Ctrl+number opens no page.
    function test_page_keys_wait_for_the_answer() {
        open("012 345")
        keyClick(Qt.Key_1, Qt.ControlModifier)
        compare(MainWindow.page, 2)
    }

    function test_geometry_data() {
        return [
            { tag: "preferred", w: 960, h: 620 },
            { tag: "minimum", w: 880, h: 600 },
            { tag: "large", w: 1500, h: 1000 },
        ]
    }

    function test_geometry(data) {
        const dialog = open("012 345")
        win.width = data.w
        win.height = data.h
        tryCompare(win.contentItem, "width", data.w)
        tryCompare(win.contentItem, "height", data.h)
        compare([dialog.x, dialog.y, dialog.width, dialog.height], [0, 0, data.w, data.h])
        const card = part(dialog, "card")
        compare([card.x, card.y, card.width, card.height], [(data.w - 420) / 2, (data.h - 356) / 2, 420, 356])
        // Above every page; only the tips' own layer (the overlay) goes higher.
        const above = Array.from(win.contentItem.children).filter(c => !String(c).startsWith("QQuickOverlay"))
        compare(above[above.length - 1], findChild(win.contentItem, "pairDialog"))

        // The column's cells keep their heights and sit centred in the card.
        const names = ["iconRow", "title", "code", "hint", "buttonRow", "timeBar", "countdown"]
        const cells = names.map(n => part(dialog, n))
        const heights = cells.map(c => c.height)
        compare([heights[0], heights[4], heights[5]], [58, 46, 4])
        const total = heights.reduce((a, b) => a + b, 0) + 60
        compare(cells[0].y, 26 + (304 - total) / 2)
        for (let i = 1; i < cells.length; ++i)
            compare(cells[i].y, cells[i - 1].y + heights[i - 1] + 10, names[i])
        for (const c of cells) compare([c.x, c.width], [26, 368], c.objectName)
        compare(part(dialog, "tile").x, 155)
    }

    function test_button_row_data() {
        return [{ tag: "pt", code: "pt" }, { tag: "en", code: "en" }, { tag: "es", code: "es" },
                { tag: "fr", code: "fr" }]
    }

    // The two buttons share the row equally, whatever their labels.
    function test_button_row(data) {
        TestLanguage.set(data.code)
        const dialog = open("012 345")
        const decline = part(dialog, "decline"), confirm = part(dialog, "confirm")
        compare([decline.x, decline.height, confirm.height], [0, 46, 46])
        compare(confirm.x, decline.width + 10)
        compare(decline.width + confirm.width, 358)
        compare(decline.width, confirm.width)
        verify(decline.width >= Math.max(decline.implicitWidth, confirm.implicitWidth))
        compare([decline.tone, confirm.tone], [2, 1])
    }
}
