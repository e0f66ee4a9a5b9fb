import QtQuick
import QtTest
import Torvi

// The Phone page in the window: its switches, its three actions and its layout.
TestCase {
    id: testCase
    name: "PhonePage"
    when: windowShown

    Component { id: mainComponent; Main {} }

    property var win: null
    // Root callbacks raised while a test runs, each as [name, arguments...].
    property var calls: []
    property var hooks: []

    readonly property var defaults: ({
        page: 2, require_pairing: true, remote_input: true, deck: true, clip_auto: true,
        notif_show: true, notif_sound: true, notif_calls: true, call_duck: true, call_pause: false,
        forget_armed: false, quit_armed: false, has_paired_phones: false, phone_present: false,
        phone_paired: false, find_phone_active: false, pairing_text: "", pairing_status_text: "",
        pairing_detail_text: "", notifications_today: "", remote_input_failure: "", deck_failure: "",
        clip_auto_failure: ""
    })
    readonly property var callbacks: [
        "send_test_notification", "find_phone", "forget_pairings", "set_require_pairing",
        "set_remote_input", "set_deck", "set_clip_auto", "set_notif_show", "set_notif_sound",
        "set_notif_calls", "set_call_duck", "set_call_pause"
    ]

    function set(values) {
        for (const name in values) MainWindow[name] = values[name]
    }

    function init() {
        set(defaults)
        calls = []
        for (const name of callbacks) {
            const hook = (...args) => calls.push([name, ...args])
            MainWindow[name].connect(hook)
            hooks.push([name, hook])
        }
        win = createTemporaryObject(mainComponent, null)
        win.show()
        waitForRendering(win.contentItem)
    }

    function cleanup() {
        for (const [name, hook] of hooks) MainWindow[name].disconnect(hook)
        hooks = []
        TestLanguage.set("pt")
        set(defaults)
        MainWindow.page = 0
    }

    function part(name, from) {
        const item = findChild(from || win.contentItem, name)
        verify(item !== null, name)
        return item
    }

    function touchOf(button) {
        const face = part("face", button)
        for (let i = 0; i < face.children.length; ++i)
            if (face.children[i] instanceof MouseArea) return face.children[i]
        return null
    }

    function resize(w, h) {
        win.width = w
        if (h !== undefined) win.height = h
        tryCompare(win.contentItem, "width", w)
        if (h !== undefined) tryCompare(win.contentItem, "height", h)
    }

    // ---- switches --------------------------------------------------------

    function test_switches_data() {
        return [
            { tag: "require pairing", key: "require_pairing", row: ["require_pairing_row"] },
            { tag: "mouse and keyboard", key: "remote_input", row: ["remote_input_row"] },
            { tag: "deck", key: "deck", row: ["deck_row"] },
            { tag: "copy to phone", key: "clip_auto", row: ["clip_auto_row"] },
            { tag: "show", key: "notif_show", row: ["notif_show_row"] },
            { tag: "sound", key: "notif_sound", row: ["notif_sound_row"] },
            { tag: "calls", key: "notif_calls", row: ["notif_calls_row"] },
            { tag: "call lowers sound", key: "call_duck", row: ["call_duck_row"] },
            { tag: "pause instead", key: "call_pause", row: ["CallPauseRow"] },
        ]
    }

    // A click flips the root flag before its setter hears the new value; the
    // flag still drives the switch afterwards. Nothing else moves.
    function test_switches(data) {
        let row = part(data.row[0])
        if (row instanceof Loader) row = row.item
        verify(row !== null)
        const start = MainWindow[data.key]
        compare(row.checked, start)
        const others = defaults
        const seen = []
        const hook = (on) => seen.push([on, MainWindow[data.key]])
        MainWindow["set_" + data.key].connect(hook)
        mouseClick(part("switch", row))
        MainWindow["set_" + data.key].disconnect(hook)

        compare(MainWindow[data.key], !start)
        compare(row.checked, !start)
        compare(seen, [[!start, !start]])
        compare(calls, [["set_" + data.key, !start]])
        for (const key of ["require_pairing", "remote_input", "deck", "clip_auto", "notif_show",
                           "notif_sound", "notif_calls", "call_pause"])
            if (key !== data.key) compare(MainWindow[key], others[key], key)

        MainWindow[data.key] = start
        compare(row.checked, start, "the flag drives the switch after a click")
        compare(calls.length, 1, "an outside write calls no setter")
    }

    function test_worker_failures_data() {
        return [
            { tag: "mouse and keyboard", field: "remote_input_failure", row: "remote_input_row",
              hint: "Trackpad, movimento e teclado pelo celular" },
            { tag: "deck", field: "deck_failure", row: "deck_row", hint: "Atalhos, programas, OBS, brilho do monitor" },
            { tag: "copy to phone", field: "clip_auto_failure", row: "clip_auto_row",
              hint: "Texto e imagens que você copia aqui vão para o celular" },
        ]
    }

    // A failed worker shows on its row in red in the hint's place, and the
    // hint is back once it runs again; the other rows keep theirs.
    function test_worker_failures(data) {
        const row = part(data.row)
        const line = part("subtitleText", row)
        compare(line.text, data.hint)
        MainWindow[data.field] = "parou por um erro interno: X"
        compare(line.text, "parou por um erro interno: X")
        compare(line.color, Theme.red)
        for (const other of ["remote_input_row", "deck_row", "clip_auto_row"])
            if (other !== data.row) verify(part("subtitleText", part(other)).text.indexOf("parou") < 0, other)
        MainWindow[data.field] = ""
        compare(line.text, data.hint)
        compare(line.color, Theme.muted)
    }

    function test_pause_row_follows_call_duck() {
        const loader = part("CallPauseRow")
        const duck = part("call_duck_row"), today = part("today_block")
        const first = loader.item
        verify(first !== null)
        compare(first.y, 0)
        compare([loader.x, loader.width], [16, part("notifications_card").width - 32])
        compare(loader.y, duck.y + duck.height)
        compare(today.y, loader.y + loader.height)
        verify(loader.height >= 54)

        mouseClick(part("switch", duck))
        compare(loader.item, null)
        compare(today.y, duck.y + duck.height, "the Hoje row moves up")
        // Set while the row is away: a new row shows it.
        MainWindow.call_pause = true
        mouseClick(part("switch", duck))
        verify(loader.item !== null)
        verify(loader.item !== first, "a new row")
        compare(loader.item.checked, true)
        compare(calls, [["set_call_duck", false], ["set_call_duck", true]])
    }

    // ---- actions ---------------------------------------------------------

    function test_buttons_enabled_data() {
        return [
            { tag: "no phone", present: false, paired: true, enabled: false },
            { tag: "not paired", present: true, paired: false, enabled: false },
            { tag: "paired phone", present: true, paired: true, enabled: true },
        ]
    }

    // A dimmed button still shows the hover colour but passes no click on.
    function test_buttons_enabled(data) {
        set({ phone_present: data.present, phone_paired: data.paired })
        for (const name of ["test_button", "find_button"]) {
            const button = part(name), face = part("face", button)
            compare(button.enabled, data.enabled)
            compare(face.opacity, data.enabled ? 1 : 0.45)
            compare(part("icon", button).visible, true)
            mouseMove(button, button.width / 2, 32)
            tryVerify(() => Qt.colorEqual(face.color, "#26365A"), 1000, name + " hover")
            mouseClick(button, button.width / 2, 32)
            mouseMove(win.contentItem, 5, 5)
            tryVerify(() => Qt.colorEqual(face.color, "#1F2C44"), 1000, name + " rest")
        }
        compare(calls, data.enabled ? [["send_test_notification"], ["find_phone", true]] : [])
    }

    // The label follows the phone's report, not the click.
    function test_find_sends_the_negation_of_the_alarm() {
        set({ phone_present: true, phone_paired: true })
        const find = part("find_button")
        compare(find.text, "Encontrar")
        mouseClick(find, find.width / 2, 32)
        mouseClick(find, find.width / 2, 32)
        compare(find.text, "Encontrar")
        MainWindow.find_phone_active = true
        compare(find.text, "Parar alarme")
        compare(part("icon", find).visible, true)
        mouseClick(find, find.width / 2, 32)
        compare(calls, [["find_phone", true], ["find_phone", true], ["find_phone", false]])
    }

    function test_forget_two_steps() {
        MainWindow.has_paired_phones = true
        const forget = part("forget_button")
        compare([forget.text, part("icon", forget).visible], ["Esquecer", false])
        mouseClick(forget, forget.width / 2, 32)
        compare(MainWindow.forget_armed, true)
        compare(forget.text, "Confirmar: esquecer todos")
        compare(part("icon", forget).visible, false)
        compare(calls, [])

        // The armed state is the root's: a page built again shows it.
        MainWindow.page = 0
        MainWindow.page = 2
        const again = part("forget_button")
        compare(again.text, "Confirmar: esquecer todos")
        mouseClick(again, again.width / 2, 32)
        compare(MainWindow.forget_armed, false)
        compare(again.text, "Esquecer")
        compare(calls, [["forget_pairings"]])
    }

    function test_forget_disarms_when_unconfirmed() {
        MainWindow.has_paired_phones = true
        const forget = part("forget_button")
        mouseClick(forget, forget.width / 2, 32)
        compare(MainWindow.forget_armed, true)
        tryCompare(MainWindow, "forget_armed", false, 6000)
        compare(forget.text, "Esquecer")
        compare(calls, [])
        mouseClick(forget, forget.width / 2, 32)
        compare(MainWindow.forget_armed, true, "the next press arms again")
        compare(calls, [])
    }

    // The quit button's arming shares the timer: forgetting still takes two
    // presses, and the timer the quit button started withdraws both.
    function test_forget_after_quit_was_armed() {
        MainWindow.has_paired_phones = true
        MainWindow.quit_armed = true
        const forget = part("forget_button")
        mouseClick(forget, forget.width / 2, 32)
        mouseClick(forget, forget.width / 2, 32)
        compare(calls, [["forget_pairings"]])
        compare(MainWindow.quit_armed, true)

        mouseClick(forget, forget.width / 2, 32)
        compare(MainWindow.forget_armed, true)
        tryCompare(MainWindow, "quit_armed", false, 6000)
        compare(MainWindow.forget_armed, false, "cleared in the same step")
        compare(calls, [["forget_pairings"]])
    }

    function test_forget_without_pairings_is_inert() {
        const forget = part("forget_button"), face = part("face", forget)
        compare(face.opacity, 0.45)
        MainWindow.forget_armed = true
        compare(forget.text, "Confirmar: esquecer todos", "the label still follows the armed state")
        MainWindow.forget_armed = false
        mouseClick(forget, forget.width / 2, 32)
        compare(MainWindow.forget_armed, false)
        compare(calls, [])
        compare(touchOf(forget).cursorShape, Qt.ArrowCursor)
    }

    // ---- layout ----------------------------------------------------------

    function cardCells() {
        return ["device_badge", "card_text_column", "test_button", "find_button", "forget_button"].map(n => part(n))
    }

    // What the card row gives beyond the cells' preferred widths goes in
    // equal parts to the text column and the two buttons with an icon.
    function test_card_row_shares() {
        set({ pairing_text: "Pixel", pairing_status_text: "Desconectado", pairing_detail_text: "Chave" })
        resize(880, 620)
        const at880 = cardCells().map(c => c.width)
        for (const c of cardCells()) compare(c.y, 16, c.objectName)
        compare([at880[0], cardCells()[0].height], [56, 56])
        for (const c of cardCells().slice(1)) compare(c.height, 64, c.objectName)
        for (const b of cardCells().slice(2)) {
            compare([part("face", b).y, part("face", b).height], [13, 38], b.objectName)
            compare((b.objectName === "forget_button" ? b.two_line_width : b.implicitWidth) <= b.width, true, b.objectName)
        }
        compare(part("icon", cardCells()[2]).y, 11)
        const cells = cardCells()
        compare(cells[0].x, 16)
        for (let i = 1; i < cells.length; ++i)
            fuzzyCompare(cells[i].x, cells[i - 1].x + cells[i - 1].width + 14, 1e-9, cells[i].objectName)
        fuzzyCompare(cells[4].x + cells[4].width, part("phone_card").width - 16, 1e-9)
        compare(cells[4].width, cells[4].two_line_width, "the forget button keeps its width")

        resize(960, 620)
        const at960 = cardCells().map(c => c.width)
        compare([at960[0], at960[4]], [at880[0], at880[4]])
        resize(1040, 620)
        const at1040 = cardCells().map(c => c.width)
        for (const i of [1, 2, 3]) fuzzyCompare(at1040[i] - at960[i], 80 / 3, 1e-9, cardCells()[i].objectName)

        // Arming asks no more room: the button was already as wide as its
        // confirmation.
        resize(1400, 620)
        const wide = cardCells().map(c => [c.x, c.width])
        MainWindow.forget_armed = true
        compare(cardCells().map(c => [c.x, c.width]), wide)
    }

    // In the smallest window the three buttons give their labels two lines
    // rather than take the texts' room; every label still shows whole.
    function test_two_line_labels_in_the_smallest_window_data() {
        return ["pt", "en", "es", "fr"].map(code => ({ tag: code, code: code }))
    }

    function test_two_line_labels_in_the_smallest_window(data) {
        TestLanguage.set(data.code)
        set({ pairing_text: "Galaxy S23 Ultra de Maria Eduarda", has_paired_phones: true,
              pairing_status_text: "Pareado e conectado · 192.168.100.254 · bateria 80%" })
        resize(880, 600)
        verify(part("card_text_column").width >= 140, "the texts keep their room")
        for (const armed of [false, true]) {
            MainWindow.forget_armed = armed
            MainWindow.find_phone_active = armed
            for (const b of cardCells().slice(2)) {
                const caption = part("caption", b)
                verify(!caption.truncated, b.objectName + " " + caption.text)
                verify(caption.lineCount <= 2, b.objectName)
                verify(caption.contentWidth <= b.width - 28 + 1e-9, b.objectName + " " + caption.text)
            }
        }
        const card = part("phone_card"), forget = part("forget_button")
        verify(forget.x + forget.width <= card.width - 16 + 1e-9, "the buttons stay inside the card")
    }

    // Too long a title: the text column gives way and the line is cut; the
    // title and the status line first take a second line.
    function test_long_texts_elide() {
        set({ pairing_text: "Celular com um nome muito comprido que não cabe de jeito nenhum na linha",
              pairing_status_text: "Pareado e conectado · 192.168.100.200 · bateria 100% ⚡ e mais texto ainda, "
                                   + "que continua muito além do que duas linhas da coluna deixam ver" })
        const buttons = cardCells().slice(2)
        for (const b of buttons)
            compare(b.width, b.objectName === "forget_button" ? b.two_line_width : Math.ceil(b.implicitWidth), b.objectName)
        for (const [name, lines] of [["pairing_line", 2], ["security_line", 2]]) {
            const line = part(name)
            verify(line.truncated, name)
            compare(line.lineCount, lines, name)
            compare(line.width, part("card_text_column").width)
        }
    }

    function test_section_cards() {
        resize(880, 620)
        const cap = part("capabilities_card"), notif = part("notifications_card")
        const row = part("sections_row")
        compare([row.x, row.width], [22, 880 - 212 - 44])
        compare([row.y, row.height], [20 + 34 + 14 + 96 + 14, 620 - 198])
        compare(notif.x, cap.x + cap.width + 12)
        fuzzyCompare(cap.width + notif.width + 12, row.width, 1e-9)
        compare([cap.height, notif.height], [row.height, row.height])
        const before = [cap.width, notif.width]
        resize(900, 700)
        fuzzyCompare(cap.width - before[0], 10, 1e-9)
        fuzzyCompare(notif.width - before[1], 10, 1e-9)
        compare(row.height, 700 - 198)
        // Rows stay at the top of a taller card.
        compare(part("require_pairing_row").y, 16 + 26)
        compare(part("notif_show_row").y, 16 + 26)
    }

    function test_minimum_heights_data() {
        return [
            { tag: "with the pause row", duck: true, notifications: 382, page: 580 },
            { tag: "without it", duck: false, notifications: 328, page: 526 },
        ]
    }

    function test_minimum_heights(data) {
        MainWindow.call_duck = data.duck
        const page = part("page2").item
        compare(part("capabilities_card").minimum_height, 274)
        compare(part("notifications_card").minimum_height, data.notifications)
        compare(page.minimum_height, data.page)
        compare(part("CallPauseRow").item !== null, data.duck)
    }

    // ---- texts -----------------------------------------------------------

    function test_texts_data() {
        return [
            { tag: "pt", code: "pt", texts: ["Celular", "Aviso de teste", "Encontrar", "Esquecer",
              "O QUE O CELULAR PODE FAZER", "Deck", "NOTIFICAÇÕES DO CELULAR", "Alto-falantes a 20 % e de volta ao desligar",
              "Pausar em vez de abaixar", "Hoje"] },
            { tag: "en", code: "en", texts: ["Phone", "Test notification", "Find", "Forget",
              "WHAT THE PHONE CAN DO", "Deck", "PHONE NOTIFICATIONS", "Speakers at 20 % and back when you hang up",
              "Pause instead of lowering", "Today"] },
            { tag: "es", code: "es", texts: ["Celular", "Aviso de prueba", "Buscar", "Olvidar",
              "LO QUE EL CELULAR PUEDE HACER", "Deck", "NOTIFICACIONES DEL CELULAR", "Altavoces al 20 % y de vuelta al colgar",
              "Pausar en lugar de bajar", "Hoy"] },
            { tag: "fr", code: "fr", texts: ["Téléphone", "Notification de test", "Localiser", "Oublier",
              "CE QUE LE TÉLÉPHONE PEUT FAIRE", "Deck", "NOTIFICATIONS DU TÉLÉPHONE",
              "Haut-parleurs à 20 % puis rétablis à la fin de l'appel", "Mettre en pause au lieu de baisser", "Aujourd'hui"] },
        ]
    }

    function test_texts(data) {
        TestLanguage.set(data.code)
        const header = part("page_header")
        const shown = [
            header.title, part("test_button").text, part("find_button").text, part("forget_button").text,
            part("capabilities_title").text, part("deck_row").title, part("notifications_title").text,
            part("call_duck_row").subtitle, part("CallPauseRow").item.title, part("today_label").text
        ]
        compare(shown, data.texts)
        compare(header.subtitle, "")
    }

    function test_armed_and_alarm_labels_data() {
        return [
            { tag: "en", code: "en", stop: "Stop alarm", confirm: "Confirm: forget all" },
            { tag: "es", code: "es", stop: "Detener alarma", confirm: "Confirmar: olvidar todos" },
            { tag: "fr", code: "fr", stop: "Arrêter l'alarme", confirm: "Confirmer : tout oublier" },
        ]
    }

    function test_armed_and_alarm_labels(data) {
        TestLanguage.set(data.code)
        set({ find_phone_active: true, forget_armed: true })
        compare([part("find_button").text, part("forget_button").text], [data.stop, data.confirm])
    }

    // The alarm's label and the armed forget button change nothing around
    // them, in any language, at the smallest and a wide window: each button
    // asks for its wider label.
    function test_labels_move_nothing_data() {
        const rows = []
        for (const code of ["pt", "en", "es", "fr"])
            for (const w of [880, 960, 1200])
                for (const what of ["alarm", "forget"])
                    rows.push({ tag: code + " " + w + " " + what, code: code, width: w, what: what })
        return rows
    }

    function test_labels_move_nothing(data) {
        TestLanguage.set(data.code)
        set({ pairing_text: "Pixel 8", pairing_status_text: "Pareado e conectado · 192.168.0.20 · bateria 80%",
              pairing_detail_text: "1 celular pareado", phone_present: true, phone_paired: true,
              has_paired_phones: true })
        resize(data.width, 620)
        const geometry = () => [part("phone_card").height, part("sections_row").y,
                                ...cardCells().map(c => [c.visible, c.x, c.width, c.height]),
                                ...["pairing_line", "security_line", "count_line"].map(n => [part(n).y, part(n).lineCount])]
        const before = geometry()
        const button = part(data.what === "alarm" ? "find_button" : "forget_button"), label = button.text
        if (data.what === "alarm") MainWindow.find_phone_active = true
        else mouseClick(button, button.width / 2, 32)
        verify(button.text !== label)
        compare(geometry(), before)
        verify(!part("caption", button).truncated)
        if (data.what === "forget") {
            compare(calls, [], "armed, not yet forgotten")
            return
        }
        // The phone went: the refresh takes the ring back.
        TestState.apply("unpaired")
        compare(MainWindow.find_phone_active, false)
        compare(part("find_button").text, label)
    }

    function test_today_row() {
        MainWindow.notifications_today = ""
        const today = part("today_block")
        compare([today.height, part("today_label").text, part("today_value").text], [54, "Hoje", ""])
        MainWindow.notifications_today = "WhatsApp 12 · Gmail 3 · " + "Telegram 1 · ".repeat(40)
        verify(part("today_value").truncated)
        compare(part("today_value").lineCount, 1)
    }
}
