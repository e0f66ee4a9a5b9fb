import QtQuick
import QtTest
import Torvi

// The Messages page in the window: rows, the pane and its actions, the
// reply box, and which conversation an action names.
TestCase {
    id: testCase
    name: "Messages"
    when: windowShown

    Component { id: mainComponent; Main {} }
    Component { id: listModel; ListModel {} }
    Component { id: plain; Text { textFormat: Text.PlainText } }

    property var win: null
    property var calls: []

    readonly property var defaults: ({
        page: 5, reply_text: "", reply_focus_wanted: false, selected_conversation: -1, conversation_id: -1,
        conversation_title: "", conversation_app: "", conversation_time: "", conversation_text: "",
        conversation_can_reply: false, conversation_sent_reply: "", conversation_done_on_phone: ""
    })

    function reset() {
        for (const name in defaults) MainWindow[name] = defaults[name]
        MainWindow.notification_rows = null
        MainWindow.conversation_buttons = null
    }

    function initTestCase() {
        for (const name of ["dismiss_notification", "press_notification_button", "reply_to_notification"])
            MainWindow[name].connect((...args) => { calls = calls.concat([[name, ...args]]) })
    }

    function init() {
        reset()
        calls = []
        win = createTemporaryObject(mainComponent, null)
        win.show()
        waitForRendering(win.contentItem)
    }

    function cleanup() {
        TestLanguage.set("pt")
        reset()
    }

    function part(root, name) {
        const item = findChild(root, name)
        verify(item !== null, name)
        return item
    }
    function block(name) { return part(win.contentItem, name).item }

    function found(name) {
        const out = []
        const walk = (item) => {
            for (let i = 0; i < item.children.length; ++i) {
                const child = item.children[i]
                if (child.objectName === name) out.push(child)
                walk(child)
            }
        }
        walk(win.contentItem)
        return out
    }

    function conversation(id, extra) {
        return Object.assign({ id: id, app: "Zap", title: "Conversa " + id, text: "oi", time: "09:4" + (id % 10),
                               replied_text: "", can_reply: true, unread: false }, extra || {})
    }

    function conversations(items) {
        const model = createTemporaryObject(listModel, testCase)
        for (const item of items) model.append(item)
        MainWindow.notification_rows = model
        wait(0)
        // The list's column places the rows on its next polish.
        const list = findChild(win.contentItem, "ConversationList")
        if (list) tryVerify(() => !isPolishScheduled(list), 60000, "the rows placed")
        return model
    }

    function buttons(titles) {
        const model = createTemporaryObject(listModel, testCase)
        for (const t of titles) model.append({ display: t })
        MainWindow.conversation_buttons = model
        wait(0)
        // The pane's column places its new block when it is next polished.
        const pane = block("ConversationPane")
        if (pane) tryVerify(() => !isPolishScheduled(part(pane, "blocks")))
        return model
    }

    // What the refresh publishes for a shown conversation.
    function show(id, extra) {
        const values = Object.assign({ conversation_id: id, conversation_title: "Conversa " + id,
                                       conversation_app: "Zap", conversation_time: "09:41",
                                       conversation_text: "oi", conversation_can_reply: true }, extra || {})
        for (const name in values) MainWindow[name] = values[name]
    }

    function measure(text, font) {
        return createTemporaryObject(plain, testCase, { text: text, font: font }).implicitWidth
    }

    function test_row_click_selects_and_empties_the_reply() {
        conversations([conversation(11), conversation(12)])
        const rows = found("ConversationRow")
        compare(rows.length, 2)
        tryCompare(rows[1], "y", 60)  // the list lays out its rows on its next polish
        MainWindow.reply_text = "rascunho"
        mouseClick(rows[1])
        compare(MainWindow.selected_conversation, 12)
        compare(MainWindow.reply_text, "")
        compare(Qt.color(part(rows[1], "background").color), Qt.color("#2922D3EE"))
        compare(part(rows[0], "background").color.a, 0)
        // The selected row again: still selected, the reply emptied again.
        MainWindow.reply_text = "de novo"
        mouseClick(rows[1])
        compare([MainWindow.selected_conversation, MainWindow.reply_text], [12, ""])
        compare(calls, [], "a click only selects")
        // The pane waits for the refresh.
        compare(block("ConversationPane"), null)
    }

    function test_row_content_data() {
        return [
            { tag: "title", item: { title: "Ana", app: "Zap" }, first: "Ana", preview: "oi", colour: "#C9D3E5" },
            { tag: "empty title shows the app", item: { title: "", app: "Zap" }, first: "Zap", preview: "oi", colour: "#C9D3E5" },
            { tag: "both empty", item: { title: "", app: "" }, first: "", preview: "oi", colour: "#C9D3E5" },
            { tag: "own reply", item: { replied_text: "já vou" }, first: "Conversa 1", preview: "Você: já vou", colour: "#8A96AE" },
            { tag: "reply with replacement patterns", item: { replied_text: "$& {} $1" }, first: "Conversa 1", preview: "Você: $& {} $1", colour: "#8A96AE" },
            { tag: "English reply", code: "en", item: { replied_text: "ok" }, first: "Conversa 1", preview: "You: ok", colour: "#8A96AE" },
            { tag: "French reply", code: "fr", item: { replied_text: "ok" }, first: "Conversa 1", preview: "Vous : ok", colour: "#8A96AE" },
            { tag: "markup title", item: { title: "<b>Ana</b> &amp;" }, first: "<b>Ana</b> &amp;", preview: "oi", colour: "#C9D3E5" },
        ]
    }

    function test_row_content(data) {
        if (data.code) TestLanguage.set(data.code)
        conversations([conversation(1, data.item)])
        const row = found("ConversationRow")[0]
        const title = part(row, "title"), preview = part(row, "preview"), time = part(row, "time")
        compare(title.text, data.first)
        compare(title.implicitWidth, measure(data.first, title.font), "drawn as typed")
        compare(title.Accessible.name, data.first)
        compare(preview.text, data.preview)
        compare(Qt.color(preview.color), Qt.color(data.colour))
        // The time keeps its width at the right end of the first line.
        compare(time.x + time.width, row.width - 64)
        compare(time.width, time.implicitWidth)
    }

    function test_row_badge_dot_and_elision() {
        const longText = "Um título muito comprido que não cabe de jeito nenhum na linha da conversa"
        conversations([conversation(1, { can_reply: true, unread: true, title: longText, text: longText }),
                       conversation(2, { can_reply: false, unread: false })])
        const rows = found("ConversationRow")
        compare(Qt.color(part(rows[0], "badge").icon_color), Qt.color("#6FD49B"))
        compare(Qt.color(part(rows[1], "badge").icon_color), Qt.color("#7AA7FF"))
        compare([part(rows[0], "badge").x, part(rows[0], "badge").y, part(rows[0], "badge").size], [10, 12, 34])
        verify(part(rows[0], "UnreadDot").item !== null)
        compare(part(rows[1], "UnreadDot").item, null)
        const w = rows[0].width - 64
        compare(part(rows[0], "preview").width, w - 14, "the dot takes 6 + 8")
        compare(part(rows[1], "preview").width, w)
        verify(part(rows[0], "title").truncated)
        verify(part(rows[0], "preview").truncated)
        compare(rows[0].width, 274, "elided rows do not widen the list")
    }

    function test_dismiss_closes_the_shown_conversation() {
        conversations([conversation(5)])
        MainWindow.selected_conversation = 5
        show(5)
        const pane = block("ConversationPane")
        mouseClick(part(pane, "DismissButton"))
        compare(calls, [["dismiss_notification", 5]])
        compare(MainWindow.selected_conversation, -1)
        // The pane stays until the refresh empties the title.
        compare(block("ConversationPane"), pane)
        MainWindow.conversation_title = ""
        verify(block("NoConversationPlaceholder") !== null)
    }

    // A is shown; B is clicked; before the refresh shows B every action of
    // the pane still names A, the conversation on screen.
    function test_actions_name_the_shown_conversation_data() {
        return [
            { tag: "Dismiss", act: (pane) => mouseClick(part(pane, "DismissButton")), want: ["dismiss_notification", 21] },
            { tag: "action button", act: (pane) => mouseClick(found("NotifActionButton")[1]), want: ["press_notification_button", 21, 1] },
            { tag: "reply", act: (pane) => {
                MainWindow.reply_text = "tá"
                mouseClick(part(pane, "SendButton"))
            }, want: ["reply_to_notification", 21, "tá"] },
        ]
    }

    function test_actions_name_the_shown_conversation(data) {
        conversations([conversation(21), conversation(22)])
        mouseClick(found("ConversationRow")[0])
        show(21)
        buttons(["Curtir", "Arquivar"])
        const pane = block("ConversationPane")
        mouseClick(found("ConversationRow")[1])
        compare(MainWindow.selected_conversation, 22)
        data.act(pane)
        compare(calls, [data.want])
    }

    function test_action_buttons() {
        show(7, { conversation_can_reply: false })
        buttons(["Arquivar", "", "Arquivar"])
        const b = found("NotifActionButton")
        compare(b.length, 3)
        const caption = part(b[0], "caption")
        compare(b[0].width, Math.ceil(caption.implicitWidth) + 28)
        compare([b[1].width, b[1].height], [28, 38], "an empty title")
        compare([b[0].x, b[1].x, b[2].x], [0, b[0].width + 8, b[0].width + 36 + 8])
        mouseClick(b[2])
        compare(calls, [["press_notification_button", 7, 2]], "equal titles are told apart by position")
        compare(MainWindow.selected_conversation, -1, "the selection is not touched")
        verify(found("NotifActionButton").length === 3)
    }

    // Every way of opening a conversation to answer it leaves the keys in
    // the reply field: what is typed at once, with no click, lands there.
    // The refresh that only redraws the pane takes no focus.
    function test_an_opened_conversation_takes_the_keys_data() {
        return [
            { tag: "row click, the pane at the refresh", open: () => {
                mouseClick(found("ConversationRow")[1])
                show(22)
            }, focused: true },
            { tag: "row by the keyboard, a box already shown", before: () => show(21), open: () => {
                part(found("ConversationRow")[1], "touch").forceActiveFocus()  // as Tab and Down leave it
                keyClick(Qt.Key_Space)
            }, focused: true },
            // What the window does for a toast's "Responder…" or its click.
            { tag: "toast, the same conversation again", before: () => {
                MainWindow.selected_conversation = 21
                show(21)
            }, open: () => { MainWindow.reply_focus_wanted = true }, focused: true },
            { tag: "toast, the pane at the refresh", open: () => {
                MainWindow.selected_conversation = 22
                MainWindow.reply_focus_wanted = true
                show(22)
            }, focused: true },
            { tag: "a refresh only", open: () => show(22), focused: false },
        ]
    }

    function test_an_opened_conversation_takes_the_keys(data) {
        conversations([conversation(21), conversation(22)])
        if (data.before) data.before()
        part(found("ConversationRow")[0], "touch").forceActiveFocus()
        data.open()
        const input = part(block("ReplyBox"), "input")
        compare(input.activeFocus, data.focused)
        keyClick("o")
        keyClick("i")
        compare(MainWindow.reply_text, data.focused ? "oi" : "")
        compare(MainWindow.reply_focus_wanted, false)
    }

    function typeInto(input, text) {
        mouseClick(input)
        verify(input.activeFocus)
        for (const c of text) keyClick(c)
    }

    function test_reply_box_sends_and_clears_data() {
        return [
            { tag: "Enter, empty", type: "", key: Qt.Key_Return, sent: [] },
            { tag: "Send, empty", type: "", click: true, sent: [] },
            { tag: "Enter", type: "  oi  ", key: Qt.Key_Return, sent: [["reply_to_notification", 3, "  oi  "]] },
            { tag: "keypad Enter", type: "oi", key: Qt.Key_Enter, sent: [["reply_to_notification", 3, "oi"]] },
            { tag: "Shift+Enter", type: "oi", key: Qt.Key_Return, modifiers: Qt.ShiftModifier, sent: [["reply_to_notification", 3, "oi"]] },
            { tag: "Send", type: "  oi  ", click: true, sent: [["reply_to_notification", 3, "  oi  "]] },
            // The bridge trims it away; the box passes it on like any text.
            { tag: "blank", type: "   ", key: Qt.Key_Return, sent: [["reply_to_notification", 3, "   "]] },
        ]
    }

    function test_reply_box_sends_and_clears(data) {
        show(3)
        const box = block("ReplyBox")
        const input = part(box, "input"), send = part(box, "SendButton")
        typeInto(input, data.type)
        compare(MainWindow.reply_text, data.type, "the field writes the window's text")
        compare(part(box, "ReplyPlaceholder").item === null, data.type !== "")
        compare(part(send, "face").opacity, data.type === "" ? 0.45 : 1)
        if (data.click) mouseClick(send)
        else keyClick(data.key, data.modifiers || Qt.NoModifier)
        compare(calls, data.sent)
        compare(MainWindow.reply_text, "")
        compare(input.text, "")
        verify(part(box, "ReplyPlaceholder").item !== null)
        compare(part(send, "face").opacity, 0.45)
        // Focus stays where the user put it.
        verify(input.activeFocus)
        compare(Qt.color(part(box, "field").border.color), Qt.color("#22D3EE"))
    }

    function test_reply_text_outlives_the_box() {
        show(3)
        MainWindow.reply_text = "abc"
        compare(part(block("ReplyBox"), "input").text, "abc")
        MainWindow.conversation_can_reply = false
        compare(block("ReplyBox"), null)
        MainWindow.conversation_can_reply = true
        compare(part(block("ReplyBox"), "input").text, "abc")
        compare(part(block("ReplyBox"), "input").width, part(block("ReplyBox"), "field").width - 28)
        compare(part(block("ReplyBox"), "SendButton").x, block("ReplyBox").width - 116)
    }

    function test_pane_texts_and_outcome_rows() {
        show(4, { conversation_title: "<i>Ana</i>", conversation_app: "", conversation_time: "10:05",
                  conversation_text: "linha 1\nlinha 2", conversation_done_on_phone: "Marcada como lida",
                  conversation_sent_reply: "valeu {} $&" })
        buttons(["Curtir"])
        const pane = block("ConversationPane")
        compare(part(pane, "title").text, "<i>Ana</i>")
        compare(part(pane, "title").implicitWidth, measure("<i>Ana</i>", part(pane, "title").font))
        compare(part(pane, "subtitle").text, " · 10:05")
        compare(part(pane, "body").lineCount, 2, "line feeds kept in the pane")
        const done = block("DoneOnPhoneRow"), replied = block("RepliedRow")
        compare(part(done, "label").text, "Feito no celular: Marcada como lida")
        compare(part(replied, "label").text, "Você respondeu: valeu {} $&")
        compare(Qt.color(part(done, "label").color), Qt.color("#22D3EE"))
        compare(Qt.color(part(replied, "label").color), Qt.color("#6FD49B"))
        // Done, then the buttons, then the reply, 12 apart under the card.
        const card = part(pane, "bodyCard")
        const doneY = part(pane, "DoneOnPhoneRow").y, rowY = part(pane, "NotifActionRow").y
        compare(part(pane, "blocks").y, card.y + card.height + 12)
        compare(doneY, 0)
        compare(rowY, done.height + 12)
        compare(part(pane, "RepliedRow").y, rowY + 38 + 12)
        TestLanguage.set("fr")
        compare(part(replied, "label").text, "Vous avez répondu : valeu {} $&")
        compare(block("RepliedRow"), replied, "the row is not rebuilt")
        compare(part(part(pane, "DismissButton"), "caption").text, "Ignorer")
    }

    // What the refresh publishes for one conversation, every field of the pane.
    function publish(c) {
        show(c.id, { conversation_title: c.title, conversation_text: c.text,
                     conversation_can_reply: c.can_reply, conversation_sent_reply: c.sent || "",
                     conversation_done_on_phone: c.done || "" })
        buttons(c.buttons || [])
    }

    // Where every block of the pane sits once its column is placed.
    function paneLayout() {
        const pane = block("ConversationPane")
        verify(pane !== null)
        tryVerify(() => !isPolishScheduled(part(pane, "blocks")))
        // A window with nothing new to draw swaps no frame: ask for one.
        win.update()
        verify(waitForRendering(win.contentItem), "a frame is drawn")
        const out = {}
        for (const name of ["header", "bodyCard", "blocks", "DoneOnPhoneRow", "NotifActionRow", "RepliedRow",
                            "ReplyBox", "NoQuickReplyNote"]) {
            const item = part(pane, name)
            const p = item.mapToItem(pane, 0, 0)
            out[name] = item.visible ? [p.x, p.y, item.width, item.height] : "hidden"
        }
        out.blocksHeight = part(pane, "blocks").implicitHeight
        return out
    }

    readonly property var rich: ({ id: 31, title: "Ana", text: "Chega às 19h? ".repeat(12), can_reply: true,
                                   sent: "já vou", done: "Marcada como lida", buttons: ["Curtir", "Arquivar"] })
    readonly property var code: ({ id: 32, title: "Banco", text: "Seu código é 482913", can_reply: false })
    readonly property var buttonsOnly: ({ id: 33, title: "Agenda", text: "Reunião às 10h", can_reply: false,
                                          buttons: ["Adiar"] })
    readonly property var replyOnly: ({ id: 34, title: "Zé", text: "oi", can_reply: true })

    // Each switch ends on a conversation that must be placed as if the pane
    // had just been built for it.
    function test_switches_lay_out_as_fresh_data() {
        return [
            { tag: "one-time code after richer ones", path: [rich, buttonsOnly, code] },
            { tag: "one-time code after a reply", path: [replyOnly, code] },
            { tag: "rich after a one-time code", path: [code, rich] },
            { tag: "buttons after reply and outcome rows", path: [rich, buttonsOnly] },
            { tag: "reply after buttons", path: [buttonsOnly, rich, replyOnly] },
            { tag: "French, one-time code after rich", code: "fr", path: [rich, code] },
        ]
    }

    function test_switches_lay_out_as_fresh(data) {
        if (data.code) TestLanguage.set(data.code)
        const last = data.path[data.path.length - 1]
        publish(last)
        const fresh = paneLayout()
        MainWindow.conversation_title = ""
        compare(block("ConversationPane"), null, "the next one is built anew")
        for (const c of data.path) {
            publish(c)
            paneLayout()
        }
        compare(JSON.stringify(paneLayout()), JSON.stringify(fresh))
        if (last === code) {
            const note = part(block("ConversationPane"), "NoQuickReplyNote")
            compare(note.y, 0, "the note opens the column when nothing else is shown")
        }
    }

    function test_body_card_height() {
        show(4, { conversation_text: "curta" })
        const pane = block("ConversationPane")
        const card = part(pane, "bodyCard"), body = part(pane, "body")
        compare(card.height, body.implicitHeight + 28)
        MainWindow.conversation_text = "Uma mensagem longa que se repete. ".repeat(80)
        compare(card.height, 300)
        const scroll = part(pane, "bodyScroll")
        compare(scroll.contentHeight, body.implicitHeight + 28)
        verify(scroll.contentHeight > 300)
        compare(body.width, pane.width - 64)
    }

    function test_forty_conversations_scroll() {
        const items = []
        for (let i = 1; i <= 40; ++i) items.push(conversation(i))
        conversations(items)
        const scroll = part(win.contentItem, "conversationScroll")
        compare(found("ConversationRow").length, 40)
        compare(scroll.contentHeight, 40 * 58 + 39 * 2)
        compare(scroll.height, 620 - 88 - 16)
        compare(block("MessagesEmptyState"), null)
        compare(scroll.y, 8)
        mouseWheel(scroll, 100, 100, 0, -1200)
        tryVerify(() => scroll.contentY > 0, 2000, "the wheel scrolls the list")
        scroll.contentY = scroll.contentHeight - scroll.height
        const last = found("ConversationRow")[39]
        mouseClick(last)
        compare(MainWindow.selected_conversation, 40)
    }

    function test_frame_at_the_smallest_window() {
        conversations([conversation(1)])
        win.width = 880
        win.height = 600
        wait(0)
        const page = block("page5")
        compare(part(page, "header").width, 624)
        compare([part(page, "listColumn").width, part(page, "listColumn").height], [290, 512])
        compare([part(page, "detailColumn").x, part(page, "detailColumn").width], [324, 322])
        compare(part(page, "conversationScroll").height, 496)
    }

    function test_the_first_row_shows_where_it_stays() {
        const model = conversations([])
        verify(block("MessagesEmptyState") !== null)
        model.append(conversation(1))
        // Before the model's change has settled, as a user may see and click it.
        compare(block("MessagesEmptyState"), null)
        const row = found("ConversationRow")[0]
        const at = row.mapToItem(win.contentItem, 0, 0).y
        wait(0)
        compare(row.mapToItem(win.contentItem, 0, 0).y, at)
        compare(part(win.contentItem, "conversationScroll").y, 8)
    }

    function test_empty_page_shows_its_notices() {
        TestLanguage.set("en")
        const page = block("page5")
        compare(part(page, "header").title, "Messages")
        compare(part(block("MessagesEmptyState"), "title").text, "Nothing here yet")
        compare(part(block("NoConversationPlaceholder"), "title").text, "Choose a conversation")
        const scroll = part(page, "conversationScroll")
        compare(scroll.y, 8 + part(page, "MessagesEmptyState").height)
        compare(scroll.contentHeight, 0)
        conversations([conversation(1)])
        compare(block("MessagesEmptyState"), null)
        compare(scroll.y, 8)
        verify(block("NoConversationPlaceholder") !== null, "until a conversation is shown")
        show(1, { conversation_can_reply: false })
        compare(block("NoQuickReplyNote").text, "This app offers no quick reply or buttons in its notification.")
    }
}
