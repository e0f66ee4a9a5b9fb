import QtQuick
import QtTest
import Torvi

// The whole window in every language and in the states a user meets: at its
// smallest and preferred sizes no fixed text may end in "…" and nothing may be
// narrower than the width it declares it needs, and at those and a large size
// nothing may be drawn past its card. A text that shows what
// came from the phone, the disk or a worker (it declares `fromOutside`) may
// elide.
TestCase {
    id: testCase
    name: "CutTexts"
    when: windowShown

    Component { id: mainComponent; Main {} }
    Component { id: listModel; ListModel {} }

    property var win: null

    // A text keeps this far from its card's left and right edges.
    readonly property real sideRoom: 6

    function model(rows) {
        const m = listModel.createObject(testCase)
        for (const r of rows) m.append(r)
        return m
    }

    // The program hands the window its activity lines in the window's
    // language; so does this, at each switch.
    function setActivity() {
        const activity = []
        for (let i = 0; i < 14; ++i)
            activity.push(i % 2 === 0
                ? { time: "10:" + (10 + i), text: qsTr("Recebido: {}").replace("{}", "IMG_20240611_183322.jpg"),
                    icon: "M5 12 L10 17 L19 7", color: "#6FD49B" }
                : { time: "10:" + (10 + i), text: qsTr("{} conectado").replace("{}", "Pixel"),
                    icon: "M5 12 L10 17 L19 7", color: "#22D3EE" })
        MainWindow.activity_rows = model(activity)
    }

    function initTestCase() {
        // More lines than the activity card shows at any size, so that some
        // are scrolled out of its list.
        setActivity()
        // Every list meets outside texts longer than its columns: names, a
        // title, statuses and the whole reason of a failure.
        MainWindow.history_rows = model([
            { name: "IMG_20240611_183322.jpg", size_text: "2,4 MB", status_text: "", time_text: "10:02",
              has_path: true, incoming: true, ok: true },
            { name: "Planilha de custos do projeto de reforma da casa de praia e orçamento final de 2025.xlsx",
              size_text: "812 KB", status_text: "Não aberto (cópia temporária)", time_text: "09:58",
              has_path: true, incoming: true, ok: false },
            { name: "Relatório trimestral final.pdf", size_text: "812 KB",
              status_text: "cancelado pelo celular: sem espaço livre no armazenamento interno", time_text: "09:51",
              has_path: false, incoming: false, ok: false }])
        MainWindow.notification_rows = model([
            { id: 1, app: "Zap", title: "Escola Municipal Professora Cecília Meireles — Reunião de Pais e Mestres",
              text: "Lembramos que a reunião de pais e mestres do terceiro bimestre será na quinta-feira às 19h",
              time: "09:41", replied_text: "", can_reply: true, unread: true },
            { id: 2, app: "Zap", title: "Mãe", text: "Chega às 19h?", time: "09:40", replied_text: "",
              can_reply: true, unread: false }])
        MainWindow.phone_folder_rows = model([
            { name: "Camera", size_text: "", date_text: "01/02/2024", is_dir: true },
            { name: "Documentos digitalizados do cartório e da prefeitura municipal de 2024", size_text: "",
              date_text: "03/02/2024", is_dir: true },
            { name: "VID_20240611_183322_aniversário da vovó na casa de praia com a família toda reunida.mp4",
              size_text: "2,4 MB", date_text: "11/06/2024", is_dir: false }])
        MainWindow.phone_folder_path = "/DCIM"
        win = mainComponent.createObject(null)
        win.width = 960
        win.height = 620
        win.show()
        waitForRendering(win.contentItem)
    }

    // Colours near `color` in a part of a picture of the window.
    function countNear(image, x0, y0, x1, y1, color) {
        const c = Qt.color(color)
        let n = 0
        for (let y = Math.max(0, Math.round(y0)); y < Math.min(win.height, Math.round(y1)); ++y)
            for (let x = Math.max(0, Math.round(x0)); x < Math.min(win.width, Math.round(x1)); ++x) {
                const p = Qt.color(image.pixel(x, y))
                if (Math.abs(p.r - c.r) < 0.08 && Math.abs(p.g - c.g) < 0.08 && Math.abs(p.b - c.b) < 0.08) ++n
            }
        return n
    }

    // Scrolled lists show nothing of their rows past their own edges: the
    // activity list part-way down, and forty conversations scrolled by 300.
    function test_scrolled_lists_draw_nothing_past_them_data() {
        return [{ tag: "880x600", width: 880, height: 600 }, { tag: "960x620", width: 960, height: 620 }]
    }

    function test_scrolled_lists_draw_nothing_past_them(data) {
        TestState.apply("paired")
        win.width = data.width
        win.height = data.height
        const conversations = []
        for (let i = 0; i < 40; ++i)
            conversations.push({ id: i + 1, app: "Zap", title: "Mãe " + i, text: "Chega às 19h?", time: "09:41",
                                 replied_text: "", can_reply: true, unread: i % 3 === 0 })
        const before = MainWindow.notification_rows
        MainWindow.notification_rows = model(conversations)

        open(views[0])
        const activity = findChild(win.contentItem, "ActivityList")
        activity.contentY = 45
        settle()
        const found = problems(false).map(p => "home " + p)
        let image = grabImage(win.contentItem)
        const top = activity.mapToItem(win.contentItem, 0, 0)
        const card = findChild(win.contentItem, "activityCard")
        const cardTop = card.mapToItem(win.contentItem, 0, 0).y
        // The icons' column, above and below the list, inside the card.
        compare(countNear(image, top.x + 46, cardTop, top.x + 66, top.y, "#6FD49B"), 0, "above the activity list")
        compare(countNear(image, top.x + 46, top.y + activity.height, top.x + 66, cardTop + card.height, "#6FD49B"), 0,
                "below the activity list")

        open(views[1])
        const list = findChild(win.contentItem, "conversationScroll")
        list.contentY = 300
        settle()
        for (const p of problems(false)) found.push("messages " + p)
        image = grabImage(win.contentItem)
        const at = list.mapToItem(win.contentItem, 0, 0)
        compare(countNear(image, at.x, 0, at.x + list.width, at.y, Theme.green), 0, "above the conversations")

        MainWindow.notification_rows = before
        open(views[0])
        win.width = 960
        win.height = 620
        verify(found.length === 0, "\n" + found.join("\n"))
    }

    // Every view scrolled part-way and to its end, with lists long enough to
    // scroll: nothing drawn past its card, and no icon that its clips hide
    // drawn all the same.
    function test_scrolled_views_draw_nothing_past_their_clips_data() {
        const rows = []
        for (const size of [[880, 600], [960, 620]])
            for (const lang of ["pt", "en", "es", "fr"])
                rows.push({ tag: size[0] + "x" + size[1] + " " + lang, width: size[0], height: size[1], lang: lang })
        return rows
    }

    function test_scrolled_views_draw_nothing_past_their_clips(data) {
        TestLanguage.set(data.lang)
        TestState.apply("paired")
        win.width = data.width
        win.height = data.height
        const before = { notification_rows: MainWindow.notification_rows, history_rows: MainWindow.history_rows,
                         phone_folder_rows: MainWindow.phone_folder_rows }
        const conversations = [], history = [], entries = []
        for (let i = 0; i < 40; ++i) {
            conversations.push({ id: i + 1, app: "Zap", title: "Mãe " + i, text: "Chega às 19h?", time: "09:41",
                                 replied_text: "", can_reply: i % 2 === 0, unread: i % 3 === 0 })
            history.push({ name: "IMG_" + i + ".jpg", size_text: "2,4 MB", status_text: "", time_text: "10:02",
                           has_path: true, incoming: i % 2 === 0, ok: i % 5 !== 0 })
            entries.push({ name: i % 4 === 0 ? "Pasta " + i : "IMG_" + i + ".jpg", size_text: i % 4 === 0 ? "" : "2,4 MB",
                           date_text: "11/06/2024", is_dir: i % 4 === 0 })
        }
        MainWindow.notification_rows = model(conversations)
        MainWindow.history_rows = model(history)
        MainWindow.phone_folder_rows = model(entries)

        const found = []
        const scrolled = new Set()
        for (const view of views) {
            open(view)
            for (const p of problems(false)) found.push(view.name + " unscrolled: " + p)
            for (const list of scrollers(win.contentItem)) {
                const most = list.contentHeight - list.height
                for (const at of [Math.round(most * 0.4), most]) {
                    list.contentY = at
                    settle()
                    scrolled.add(view.name)
                    for (const p of problems(false)) found.push(view.name + " " + nameOf(list) + " at " + at + ": " + p)
                }
                list.contentY = 0
            }
        }
        // The pages and lists that scroll at these sizes, each met here (the
        // About page scrolls only with a long owner file).
        for (const name of ["home", "messages", "files-pc", "files-phone", "features", "system"])
            verify(scrolled.has(name), name + " did not scroll")

        for (const name in before) MainWindow[name] = before[name]
        open(views[0])
        win.width = 960
        win.height = 620
        verify(found.length === 0, "\n" + found.join("\n"))
    }

    // The shown views that scroll: anything with content taller than itself.
    function scrollers(root) {
        const out = []
        const walk = (item) => {
            for (let i = 0; i < item.children.length; ++i) {
                const child = item.children[i]
                if (!shown(child)) continue
                if (child.contentY !== undefined && child.contentHeight > child.height + 1) out.push(child)
                walk(child)
            }
        }
        walk(root)
        return out
    }

    function cleanupTestCase() {
        win.destroy()
        TestLanguage.set("pt")
    }

    // Declared by the Text itself, where its content comes from.
    function fromOutside(item) {
        return item.fromOutside === true
    }

    // A tip of the text's whole that the keyboard reaches: a TipArea over
    // it, or a Tab stop of its row whose tip shows the same text.
    function wholeWithin(text) {
        // A tip is a popup: among an item's data, not its children.
        const tips = (item) => {
            for (let i = 0; i < item.data.length; ++i) {
                const c = item.data[i]
                // A shortened path's tip shows the whole path it declares.
                if (c.cut !== undefined && c.activeFocusOnTab && c.text === (text.whole_text ?? text.text)) return true
                // A row's one tip may hold each of its cut texts, a line each.
                if (c.shown !== undefined && c.text.split("\n").includes(text.text)) return true
            }
            return false
        }
        return tips(text) || (text.parent && tips(text.parent))
    }

    function shown(item) {
        for (let i = item; i; i = i.parent)
            if (!i.visible || i.opacity === 0) return false
        return true
    }

    // The nearest rounded box around an item: its card.
    function cardOf(item) {
        for (let i = item.parent; i && i !== win.contentItem; i = i.parent)
            if (i.radius !== undefined && i.radius >= 8 && i.width > 60 && i.height > 30) return i
        return null
    }

    function isText(item) { return item.truncated !== undefined && item.text !== undefined }
    // Outline drawings: the software renderer draws a path that a clip hides
    // completely without any clip at all.
    function isPath(item) { return item.commands !== undefined }

    // A ring in the colour of the card around it, rounding what it frames,
    // shows nothing of its own.
    function isMask(item, card) {
        const ground = cardOf(card)
        return item.color !== undefined && item.color.a === 0 && item.border !== undefined
            && ground !== null && Qt.colorEqual(item.border.color, ground.color)
    }

    // What an item paints, in its own coordinates: a text its lines where
    // its alignment puts them, anything else its box; null for nothing.
    function painted(item) {
        if (isText(item)) {
            if (item.text === "") return null
            const w = item.contentWidth, h = item.contentHeight
            const ha = item.effectiveHorizontalAlignment, va = item.verticalAlignment
            return { x: ha === Text.AlignRight ? item.width - w : ha === Text.AlignHCenter ? (item.width - w) / 2 : 0,
                     y: va === Text.AlignBottom ? item.height - h : va === Text.AlignVCenter ? (item.height - h) / 2 : 0,
                     w: w, h: h }
        }
        const drawing = isPath(item) || item.viewWidth !== undefined || item.sourceSize !== undefined
            || (item.radius !== undefined && item.border !== undefined
                && (item.color.a > 0 || (item.border.width > 0 && item.border.color.a > 0)))
        return drawing && item.width > 0 && item.height > 0 ? { x: 0, y: 0, w: item.width, h: item.height } : null
    }

    // A rectangle in the card's coordinates, and what is left of it once
    // every clipping item on the way up to the card has cut it.
    function inCard(item, card, r) {
        const p = item.mapToItem(card, r.x, r.y)
        const whole = { x1: p.x, y1: p.y, x2: p.x + r.w, y2: p.y + r.h }
        let seen = Object.assign({}, whole)
        for (let i = item; i && i !== card; i = i.parent) {
            if (!i.clip) continue
            const c = i.mapToItem(card, 0, 0)
            seen = { x1: Math.max(seen.x1, c.x), y1: Math.max(seen.y1, c.y),
                     x2: Math.min(seen.x2, c.x + i.width), y2: Math.min(seen.y2, c.y + i.height) }
        }
        return { whole: whole, seen: seen, empty: seen.x1 >= seen.x2 || seen.y1 >= seen.y2 }
    }

    // True when the clips above an item, up to the window, hide all of it.
    function clippedAway(item) {
        const p = item.mapToItem(win.contentItem, 0, 0)
        let seen = { x1: p.x, y1: p.y, x2: p.x + item.width, y2: p.y + item.height }
        for (let i = item.parent; i; i = i.parent) {
            if (!i.clip) continue
            const c = i.mapToItem(win.contentItem, 0, 0)
            seen = { x1: Math.max(seen.x1, c.x), y1: Math.max(seen.y1, c.y),
                     x2: Math.min(seen.x2, c.x + i.width), y2: Math.min(seen.y2, c.y + i.height) }
        }
        return seen.x1 >= seen.x2 || seen.y1 >= seen.y2
    }

    function onScreen(item) {
        const p = item.mapToItem(win.contentItem, 0, 0)
        return p.x < win.width && p.y < win.height && p.x + item.width > 0 && p.y + item.height > 0
    }

    function nameOf(item) {
        if (isText(item)) return item.text
        let name = item.objectName !== "" ? item.objectName : String(item).replace(/_QML.*|\(0x.*/, "")
        for (let i = item.parent; i; i = i.parent)
            if (i.objectName !== "") return name + " in " + i.objectName
        return name
    }

    // Every drawn item that runs past its card, every text that touches its
    // card's side edges, and with `cuts` every fixed text that is cut.
    function problems(cuts) {
        const out = []
        const walk = (item) => {
            for (let i = 0; i < item.children.length; ++i) {
                const child = item.children[i]
                if (!shown(child)) continue
                if (cuts && isText(child) && child.truncated && child.text !== "" && !fromOutside(child))
                    out.push("cut: " + child.text + " (" + Math.round(child.width) + " wide, needs "
                             + Math.ceil(child.implicitWidth) + ", in " + nameOf(child.parent) + ")")
                // A cut name or path shows whole a Tab away: a tip over it
                // that takes the keyboard's focus, or its row's own.
                if (cuts && isText(child) && child.truncated && child.text !== "" && fromOutside(child)
                        && !wholeWithin(child))
                    out.push("cut with no tip a Tab away: " + child.text + " (in " + nameOf(child.parent) + ")")
                // A graph or a text column that declares the width it needs.
                if (cuts && child.usable_width !== undefined && child.width < child.usable_width - 0.5)
                    out.push("squeezed: " + nameOf(child) + " (" + Math.round(child.width) + " wide, needs "
                             + child.usable_width + ")")
                const r = painted(child)
                // A focus ring frames its control, just outside it.
                const ring = child.objectName === "focusRing"
                const card = !r ? null : ring ? cardOf(cardOf(child) || child) : cardOf(child)
                if (card && !card.clip && !isMask(child, card)) {
                    const box = inCard(child, card, r)
                    const s = box.seen
                    const room = isText(child) ? sideRoom : 0
                    // Wholly hidden by a clip inside its card: judged below.
                    if (!box.empty && (s.x1 < room - 0.5 || s.x2 > card.width - room + 0.5 || s.y1 < -0.5
                               || s.y2 > card.height + 0.5)) {
                        out.push("outside its card (" + card.objectName + "): " + nameOf(child))
                    }
                }
                // The renderer ignores a clip that hides a whole path: the
                // icon itself must stop drawing then, and only then.
                if (isPath(child) && child.width > 0 && child.height > 0) {
                    const away = clippedAway(child)
                    if (away && onScreen(child) && child.hidden_by_clip !== true)
                        out.push("hidden by a clip yet drawn: " + nameOf(child))
                    if (!away && child.hidden_by_clip === true) out.push("in sight yet not drawn: " + nameOf(child))
                }
                walk(child)
            }
        }
        walk(win.contentItem)
        return out
    }

    function settle() {
        wait(0)
        waitForRendering(win.contentItem)
    }

    // The pages and tabs, and the Messages pane with a conversation that
    // can be answered, whose placeholder fills the reply field.
    readonly property var views: [
        { page: Pages.Home, name: "home" }, { page: Pages.Messages, name: "messages" },
        { page: Pages.Messages, name: "conversation", conversation: true },
        { page: Pages.Messages, name: "conversation-no-reply", conversation: true, no_reply: true },
        { page: Pages.Files, tab: Pages.OnPc, name: "files-pc" },
        { page: Pages.Files, tab: Pages.OnPhone, name: "files-phone" },
        { page: Pages.Phone, name: "phone" }, { page: Pages.Features, name: "features" },
        { page: Pages.System, name: "system" }, { page: Pages.About, name: "about" }
    ]

    // In the answered state the System page shows its answer on the
    // records row, as after a click on its button.
    property bool answered: false

    function open(view) {
        MainWindow.page = view.page
        MainWindow.files_tab = view.tab || 0
        const on = view.conversation === true
        MainWindow.selected_conversation = on ? 1 : -1
        MainWindow.conversation_id = on ? 1 : -1
        MainWindow.conversation_app = on ? "Zap" : ""
        MainWindow.conversation_time = on ? "09:41" : ""
        MainWindow.conversation_text = on ? "Chega às 19h?" : ""
        MainWindow.conversation_can_reply = on && view.no_reply !== true
        MainWindow.reply_text = ""
        MainWindow.conversation_title = on ? MainWindow.notification_rows.get(0).title : ""
        settle()
        const system = findChild(win.contentItem, "SystemPage")
        if (system) {
            system.answeredRow = answered ? "records" : ""
            settle()
        }
    }

    // Every view of the window in one state, with what each shows wrong;
    // `pictures` names the files to save them in.
    function look(cuts, pictures, lang, state, suffix) {
        const found = []
        for (const view of views) {
            open(view)
            for (const p of problems(cuts)) found.push(view.name + " " + p)
            if (pictures !== "" && !view.name.startsWith("conversation")) {
                // The sidebar's colours fade in 90 ms: a picture waits them out.
                wait(200)
                grabImage(win.contentItem).save(pictures + "/" + lang + "-" + view.name + (suffix || "") + ".png")
            }
        }
        // The forget button, armed, shows its longer label; it can be armed
        // only while phones are paired.
        if (state === "paired" || state === "longest" || state === "real") {
            open(views.find(v => v.name === "phone"))
            MainWindow.forget_armed = true
            settle()
            for (const p of problems(cuts)) found.push("forget armed " + p)
            MainWindow.forget_armed = false
        }
        open(views[0])
        return found
    }

    function languagesAndStates() {
        const rows = []
        for (const lang of ["pt", "en", "es", "fr"])
            for (const state of ["paired", "unpaired", "answered", "longest", "real"])
                rows.push({ tag: lang + " " + state, lang: lang, state: state })
        return rows
    }

    function test_no_fixed_text_is_cut_data() {
        const rows = []
        for (const size of [[880, 600], [960, 620]])
            for (const r of languagesAndStates())
                rows.push(Object.assign({}, r, { tag: size[0] + "x" + size[1] + " " + r.tag, width: size[0], height: size[1] }))
        return rows
    }

    function test_no_fixed_text_is_cut(data) {
        TestLanguage.set(data.lang)
        setActivity()
        TestState.apply(data.state)
        answered = data.state === "answered"
        win.width = data.width
        win.height = data.height
        // The pictures show what the program shows, real folders and tags.
        const pictures = data.state === "real" ? TestState.screenshot_dir() : ""
        // The preferred size's pictures keep their names; the smallest's say their width.
        const suffix = data.width === 960 ? "" : "-" + data.width
        const found = look(true, pictures, data.lang, data.state, suffix)
        if (data.state === "paired" || data.state === "real") {
            TestState.apply(data.state === "real" ? "real pairing" : "pairing")
            settle()
            for (const p of problems(true)) found.push("pairing dialog " + p)
            if (pictures !== "") grabImage(win.contentItem).save(pictures + "/" + data.lang + "-pairing" + suffix + ".png")
            TestState.apply(data.state)
        }
        answered = false
        win.width = 960
        win.height = 620
        for (const f of found) console.log(data.tag + " " + f)
        verify(found.length === 0, "\n" + found.join("\n"))
    }

    // The paired state streams PC sound, so the connection card shows its
    // rate and round-trip graph.
    function test_nothing_outside_its_card_data() {
        const rows = []
        for (const size of [[880, 600], [960, 620], [1400, 900]])
            for (const lang of ["pt", "en", "es", "fr"])
                for (const state of ["paired", "unpaired", "answered"])
                    rows.push({ tag: size[0] + "x" + size[1] + " " + lang + " " + state,
                                width: size[0], height: size[1], lang: lang, state: state })
        return rows
    }

    function test_nothing_outside_its_card(data) {
        TestLanguage.set(data.lang)
        TestState.apply(data.state)
        answered = data.state === "answered"
        win.width = data.width
        win.height = data.height
        const found = look(false, "", data.lang, data.state)
        if (data.state === "paired") {
            TestState.apply("pairing")
            settle()
            for (const p of problems(false)) found.push("pairing dialog " + p)
            TestState.apply("paired")
        }
        answered = false
        win.width = 960
        win.height = 620
        for (const f of found) console.log(data.tag + " " + f)
        verify(found.length === 0, "\n" + found.join("\n"))
    }
}
