import QtQuick
import QtTest
import Torvi

// The Home page on the window's root object: its blocks and colours by
// state, the figures' thresholds, the quick actions and the sound switch,
// the box-rule frame at the window's two standard sizes, and the activity
// list across refreshes.
WidgetTestCase {
    id: testCase
    name: "Home"
    width: 760
    height: 640

    Component { id: homeComponent; HomePage {} }
    Component { id: listModel; ListModel {} }

    // Every root value these tests write, at its start value.
    readonly property var defaults: ({
        page: 0, server_on: true, phone_present: false, phone_paired: false, pc_mode: 0, mode_text: "",
        link_text: "", status_title: "", status_detail: "", notice_text: "", streaming: false,
        latency_text: "—", latency_chart: "", stream_kbps_text: "—", phone_card_state: 0,
        phone_card_name: "", phone_card_hint: "", thermal_text: "", thermal_level: 0, battery_saver: false,
        network_text: "", phone_on_usb: false, signal_level: 0, battery_percent: -1,
        battery_charging: false, battery_detail_text: "", memory_used: -1, memory_percent_text: "—",
        memory_detail_text: "", storage_used: -1, storage_free_text: "—", storage_detail_text: "",
        capture_device_text: "—", capture_detail_text: "", transfer_state_text: "", transfer_line: "",
        transfer_progress: -1, camera_mic_summary: "", webcam_line: "", mic_line: "",
        find_phone_active: false, webcam_on: false, phone_screen_open: false
    })

    property var calls: []
    Connections {
        target: MainWindow
        function onPick_files_to_send() { testCase.calls.push(["pick_files_to_send"]) }
        function onOpen_received_folder() { testCase.calls.push(["open_received_folder"]) }
        function onFind_phone(ring) { testCase.calls.push(["find_phone", ring]) }
        function onSet_virtual_webcam(on) { testCase.calls.push(["set_virtual_webcam", on]) }
        function onSend_clipboard() { testCase.calls.push(["send_clipboard"]) }
        function onOpen_phone_screen() { testCase.calls.push(["open_phone_screen"]) }
        function onClose_phone_screen() { testCase.calls.push(["close_phone_screen"]) }
        function onSet_pc_sound(on) { testCase.calls.push(["set_pc_sound", on]) }
    }

    function set(values) {
        for (const name in values) MainWindow[name] = values[name]
    }

    function init() {
        set(defaults)
        MainWindow.activity_rows = null
        calls = []
    }

    function cleanup() {
        TestLanguage.set("pt")
        set(defaults)
        MainWindow.activity_rows = null
    }

    function home(w, h) {
        const page = createTemporaryObject(homeComponent, testCase.ground,
                                           { width: w || 748, height: h || 620 })
        verify(page !== null)
        return page
    }

    function part(root, name) {
        const item = findChild(root, name)
        verify(item !== null, name)
        return item
    }

    function block(root, name) {
        const loader = part(root, name)
        return loader.item
    }

    // Scenarios over the page's state values: which blocks exist, and how
    // the connection card, the phone card and the pills look.
    function test_states_data() {
        const all = ["ModeBadge", "PairedBadge", "LinkBadge", "PhoneSoundCard", "PhoneStateTag",
                     "PhoneInfoHint", "PhoneInfoCard", "PhoneNetworkRow", "ActivityEmptyState"]
        return [
            { tag: "server off", state: { server_on: false },
              blocks: ["PhoneInfoHint", "ActivityEmptyState"],
              card: "#162033", border: "#00000000", badge: "#0F1728", icon: "#8A96AE", dot: "#6F7C96", phoneBorder: "#00000000" },
            { tag: "server on, no phone", state: {},
              blocks: ["PhoneInfoHint", "ActivityEmptyState"],
              card: "#162033", border: "#00000000", badge: "#0F1728", icon: "#8A96AE", dot: "#F5C26B", phoneBorder: "#00000000" },
            { tag: "phone present, state 1, unpaired", state: { phone_present: true, phone_card_state: 1, link_text: "Rede · 192.168.0.7" },
              blocks: ["LinkBadge", "PhoneSoundCard", "PhoneInfoHint", "ActivityEmptyState"],
              card: "#13283A", border: "#3822D3EE", badge: "#2922D3EE", icon: "#22D3EE", dot: "#6FD49B", phoneBorder: "#00000000" },
            { tag: "server off, phone present", state: { server_on: false, phone_present: true },
              blocks: ["PhoneSoundCard", "PhoneInfoHint", "ActivityEmptyState"],
              card: "#13283A", border: "#3822D3EE", badge: "#2922D3EE", icon: "#22D3EE", dot: "#6F7C96", phoneBorder: "#00000000" },
            { tag: "paired, state 2, game mode, report", state: { phone_present: true, phone_paired: true, phone_card_state: 2,
                      pc_mode: 1, mode_text: "Modo Jogo", thermal_text: "Temperatura normal", network_text: "Cabo USB" },
              blocks: ["ModeBadge", "PairedBadge", "PhoneSoundCard", "PhoneStateTag", "PhoneInfoCard", "PhoneNetworkRow", "ActivityEmptyState"],
              card: "#13283A", border: "#3822D3EE", badge: "#2922D3EE", icon: "#22D3EE", dot: "#6FD49B", phoneBorder: "#2E6FD49B",
              pill: ["#24F5C26B", "#F5C26B"] },
            { tag: "state 2 without network text, meeting mode", state: { phone_present: true, phone_card_state: 2, pc_mode: 2 },
              blocks: ["ModeBadge", "PhoneSoundCard", "PhoneInfoCard", "ActivityEmptyState"],
              card: "#13283A", border: "#3822D3EE", badge: "#2922D3EE", icon: "#22D3EE", dot: "#6FD49B", phoneBorder: "#2E6FD49B",
              pill: ["#24C08CFF", "#C08CFF"] },
            { tag: "state 3, odd mode", state: { phone_present: true, phone_card_state: 3, pc_mode: 7, network_text: "Wi-Fi" },
              blocks: ["ModeBadge", "PhoneSoundCard", "ActivityEmptyState"],
              card: "#13283A", border: "#3822D3EE", badge: "#2922D3EE", icon: "#22D3EE", dot: "#6FD49B", phoneBorder: "#00000000",
              pill: ["#24C08CFF", "#C08CFF"] },
        ].map(row => Object.assign(row, { all: all }))
    }

    function test_states(data) {
        set(data.state)
        const page = home()
        for (const name of data.all)
            compare(block(page, name) !== null, data.blocks.indexOf(name) >= 0, name)
        const card = part(page, "connectionCard")
        sameColor(card.color, data.card, 0.002, "card")
        sameColor(card.border.color, data.border, 0.002, "border")
        sameColor(part(card, "badge").background, data.badge, 0.002, "badge")
        sameColor(part(card, "badge").icon_color, data.icon, 0.002, "icon")
        sameColor(part(card, "dot").color, data.dot, 0.002, "dot")
        sameColor(part(page, "phoneCard").border.color, data.phoneBorder, 0.002, "phone card border")
        if (data.pill) {
            const pill = block(page, "ModeBadge")
            sameColor(part(pill, "pill").color, data.pill[0], 0.002, "pill background")
            sameColor(part(pill, "label").color, data.pill[1], 0.002, "pill label")
            compare(part(pill, "label").font.weight, Font.Bold)
        }
    }

    // The notice replaces the detail in red in every state, and gives the
    // detail back in its own colour once it is empty.
    function test_notice_line_data() {
        return [
            { tag: "server off", state: { server_on: false } },
            { tag: "no phone", state: {} },
            { tag: "phone", state: { phone_present: true } },
        ]
    }

    function test_notice_line(data) {
        set(Object.assign({ status_detail: "Abra o Torvi no celular e toque em Conectar" }, data.state))
        const page = home()
        const detail = part(page, "statusDetail")
        MainWindow.notice_text = "A porta UDP 12345 está em uso por outro programa"
        compare(detail.text, "A porta UDP 12345 está em uso por outro programa")
        sameColor(detail.color, "#FF8A80", 0.002)
        MainWindow.notice_text = " "
        compare(detail.text, " ")
        MainWindow.notice_text = ""
        compare(detail.text, "Abra o Torvi no celular e toque em Conectar")
        sameColor(detail.color, "#9FB0C9", 0.002)
    }

    // The pills stand right of the title in the order mode, paired, link,
    // 8 apart, each 42 wider than its text; the title takes the rest.
    function test_header_pills() {
        set({ pc_mode: 2, mode_text: "Modo Reunião", phone_paired: true, link_text: "Cabo USB · 10.42.0.2" })
        const page = home()
        const header = part(page, "header")
        const pills = ["ModeBadge", "PairedBadge", "LinkBadge"].map(n => part(page, n))
        let right = header.width
        for (let i = pills.length - 1; i >= 0; --i) {
            const label = part(pills[i].item, "label")
            compare(pills[i].width, label.implicitWidth + 42, pills[i].objectName)
            compare(pills[i].x + pills[i].width, right, pills[i].objectName)
            compare(pills[i].item.height, 34)
            compare(part(pills[i].item, "pill").y, 3)
            right = pills[i].x - 8
        }
        compare(part(header, "title").width, right)
        MainWindow.link_text = ""
        MainWindow.phone_paired = false
        compare(pills[0].x + pills[0].width, header.width, "the mode pill moves to the end")
    }

    function test_state_tag_data() {
        return [
            { tag: "normal", text: "Temperatura normal", level: 0, saver: false, shown: "Temperatura normal", tone: 1 },
            { tag: "normal, saver", text: "Temperatura normal", level: 0, saver: true, shown: "Economia de bateria", tone: 2 },
            { tag: "slightly warm, saver", text: "Levemente aquecido", level: 0, saver: true, shown: "Economia de bateria", tone: 2 },
            { tag: "warm, saver", text: "Aquecido", level: 1, saver: true, shown: "Aquecido", tone: 2 },
            { tag: "very hot", text: "Muito quente", level: 2, saver: false, shown: "Muito quente", tone: 2 },
        ]
    }

    function test_state_tag(data) {
        set({ phone_present: true, phone_card_name: "Pixel da Ana", thermal_text: data.text,
              thermal_level: data.level, battery_saver: data.saver })
        const page = home()
        const tag = part(block(page, "PhoneStateTag"), "tag")
        compare(tag.text, data.shown)
        compare(tag.tone, data.tone)
        // The tag stands at the row's right end; the name gives way to it.
        const slot = part(page, "PhoneStateTag")
        const row = part(page, "firstRow")
        compare(slot.x + slot.width, row.width)
        compare(part(page, "phoneName").x + part(page, "phoneName").width + 8, slot.x)
    }

    // The figures: thresholds on the bar colours, the battery's value text,
    // dimmed bars for unknown values.
    function test_figures_data() {
        return [
            { tag: "battery 20", state: { battery_percent: 20 }, column: "battery", value: "20%", color: "#FF8A80", fill: 0.2, opacity: 1 },
            { tag: "battery 21", state: { battery_percent: 21 }, column: "battery", value: "21%", color: "#6FD49B", fill: 0.21, opacity: 1 },
            { tag: "battery 0", state: { battery_percent: 0 }, column: "battery", value: "0%", color: "#FF8A80", fill: 0, opacity: 1 },
            { tag: "battery 57 charging", state: { battery_percent: 57, battery_charging: true }, column: "battery", value: "57% ⚡", color: "#6FD49B", fill: 0.57, opacity: 1 },
            { tag: "battery 130", state: { battery_percent: 130 }, column: "battery", value: "130%", color: "#6FD49B", fill: 1, opacity: 1 },
            { tag: "battery unknown, charging", state: { battery_percent: -1, battery_charging: true }, column: "battery", value: "—", color: "#6FD49B", fill: 0, opacity: 0.35 },
            { tag: "memory 0.89", state: { memory_used: 0.89, memory_percent_text: "89%" }, column: "memory", value: "89%", color: "#22D3EE", fill: 0.89, opacity: 1 },
            { tag: "memory 0.9", state: { memory_used: 0.9, memory_percent_text: "90%" }, column: "memory", value: "90%", color: "#22D3EE", fill: 0.9, opacity: 1 },
            { tag: "memory float 0.9 widened", state: { memory_used: Math.fround(0.9) }, column: "memory", color: "#22D3EE", fill: 0.9, opacity: 1 },
            { tag: "memory 0.91", state: { memory_used: 0.91 }, column: "memory", color: "#F5C26B", fill: 0.91, opacity: 1 },
            { tag: "memory full", state: { memory_used: 1 }, column: "memory", color: "#F5C26B", fill: 1, opacity: 1 },
            { tag: "memory unknown", state: {}, column: "memory", value: "—", color: "#22D3EE", fill: 0, opacity: 0.35 },
            { tag: "memory NaN", state: { memory_used: NaN }, column: "memory", color: "#22D3EE", fill: 0, opacity: 0.35 },
            { tag: "storage 0.95", state: { storage_used: 0.95, storage_free_text: "3,2 GB" }, column: "storage", value: "3,2 GB", color: "#F5C26B", fill: 0.95, opacity: 1 },
            { tag: "storage 0.9", state: { storage_used: 0.9 }, column: "storage", color: "#7AA7FF", fill: 0.9, opacity: 1 },
            { tag: "storage 0.5", state: { storage_used: 0.5 }, column: "storage", color: "#7AA7FF", fill: 0.5, opacity: 1 },
            { tag: "storage total 0", state: { storage_used: -1, storage_free_text: "12 GB", storage_detail_text: "livres" }, column: "storage", value: "12 GB", color: "#7AA7FF", fill: 0, opacity: 0.35 },
        ]
    }

    function test_figures(data) {
        set(Object.assign({ phone_present: true, phone_card_state: 2 }, data.state))
        const page = home()
        const column = part(block(page, "PhoneInfoCard"), data.column)
        if (data.value !== undefined) compare(column.value_text, data.value)
        sameColor(column.bar_color, data.color, 0.002, "bar")
        const bar = part(column, "bar")
        compare(part(column, "barGroup").opacity, data.opacity)
        tryCompare(bar, "_fill", bar.width * data.fill)
        verify(Math.abs(bar._fill - bar.width * data.fill) < 0.01)
    }

    // The three columns share the card's width equally, 16 apart.
    function test_figure_columns() {
        set({ phone_present: true, phone_card_state: 2, battery_percent: 80 })
        const page = home()
        const card = block(page, "PhoneInfoCard")
        const w = (part(page, "phoneCard").width - 28 - 32) / 3
        const names = ["battery", "memory", "storage"]
        for (let i = 0; i < 3; ++i) {
            const c = part(card, names[i])
            compare(c.width, w, names[i])
            compare(c.x, i * (w + 16), names[i])
        }
        compare(part(part(card, "memory"), "figure").text, "—")
    }

    function test_network_row_data() {
        return [
            { tag: "cable", usb: true, level: 0, icon: "M12 3 V11", color: "#6FD49B" },
            { tag: "wifi good", usb: false, level: 0, icon: "M2 9 C7.5", color: "#6FD49B" },
            { tag: "wifi fair", usb: false, level: 1, icon: "M2 9 C7.5", color: "#F5C26B" },
            { tag: "wifi weak", usb: false, level: 2, icon: "M2 9 C7.5", color: "#FF8A80" },
            { tag: "odd level", usb: false, level: -1, icon: "M2 9 C7.5", color: "#FF8A80" },
        ]
    }

    function test_network_row(data) {
        set({ phone_present: true, phone_card_state: 2, network_text: "Wi-Fi 5 GHz · sinal bom (-60 dBm)",
              phone_on_usb: data.usb, signal_level: data.level })
        const page = home()
        const row = block(page, "PhoneNetworkRow")
        const icon = part(row, "icon")
        verify(icon.commands.startsWith(data.icon), icon.commands)
        sameColor(icon.color, data.color, 0.002)
        compare(part(row, "text").x, 19)
        // Figures above, the network row at the column's end.
        compare(part(page, "PhoneInfoCard").y, 49)
        compare(part(page, "PhoneInfoCard").height, 66)
        compare(part(page, "PhoneNetworkRow").y, 124)
        MainWindow.network_text = ""
        compare(block(page, "PhoneNetworkRow"), null)
        compare(part(page, "PhoneInfoCard").height, 91)
    }

    // Each tile's callback with its arguments, read at the moment of the click.
    function test_quick_actions_data() {
        return [
            { tag: "send", tile: "sendTile", label: "Enviar ao celular", calls: [["pick_files_to_send"]] },
            { tag: "received", tile: "receivedTile", label: "Recebidos", calls: [["open_received_folder"]] },
            { tag: "find", tile: "findTile", label: "Encontrar", calls: [["find_phone", true]] },
            { tag: "stop alarm", tile: "findTile", state: { find_phone_active: true }, label: "Parar alarme", calls: [["find_phone", false]] },
            { tag: "webcam on", tile: "webcamTile", label: "Webcam: ligar", calls: [["set_virtual_webcam", true]], after: "Webcam: desligar" },
            { tag: "webcam off", tile: "webcamTile", state: { webcam_on: true }, label: "Webcam: desligar", calls: [["set_virtual_webcam", false]], after: "Webcam: ligar" },
            { tag: "clipboard", tile: "clipboardTile", label: "Cópia → celular", calls: [["send_clipboard"]] },
            { tag: "open screen", tile: "screenTile", label: "Tela do celular", calls: [["open_phone_screen"]] },
            { tag: "close screen", tile: "screenTile", state: { phone_screen_open: true }, label: "Fechar tela", calls: [["close_phone_screen"]] },
            // Without a paired phone the phone's actions are greyed, as on
            // the Phone page; what runs can still be stopped.
            { tag: "no phone: send", tile: "sendTile", alone: true, label: "Enviar ao celular", calls: [["pick_files_to_send"]] },
            { tag: "no phone: received", tile: "receivedTile", alone: true, label: "Recebidos", calls: [["open_received_folder"]] },
            { tag: "no phone: find", tile: "findTile", alone: true, label: "Encontrar", calls: [] },
            { tag: "no phone: stop alarm", tile: "findTile", alone: true, state: { find_phone_active: true }, label: "Parar alarme", calls: [["find_phone", false]] },
            { tag: "no phone: clipboard", tile: "clipboardTile", alone: true, label: "Cópia → celular", calls: [] },
            { tag: "no phone: open screen", tile: "screenTile", alone: true, label: "Tela do celular", calls: [] },
            { tag: "unpaired phone: find", tile: "findTile", alone: true, state: { phone_present: true }, label: "Encontrar", calls: [] },
            { tag: "no phone: close screen", tile: "screenTile", alone: true, state: { phone_screen_open: true }, label: "Fechar tela", calls: [["close_phone_screen"]] },
        ]
    }

    function test_quick_actions(data) {
        const phone = data.alone ? { phone_present: false, phone_paired: false } : { phone_present: true, phone_paired: true }
        set(Object.assign(phone, data.state || {}))
        const page = home()
        const tile = part(page, data.tile)
        compare(tile.text, data.label)
        compare(tile.enabled, data.calls.length > 0, "enabled")
        mouseClick(tile)
        compare(calls, data.calls)
        if (data.after) compare(tile.text, data.after)
    }

    // Two clicks before a refresh: on, then off, and the label ends on "ligar".
    function test_webcam_twice() {
        const page = home()
        const tile = part(page, "webcamTile")
        mouseClick(tile)
        mouseClick(tile)
        compare(calls, [["set_virtual_webcam", true], ["set_virtual_webcam", false]])
        compare(tile.text, "Webcam: ligar")
        // The refresh's value wins over the tile's own write.
        mouseClick(tile)
        MainWindow.webcam_on = false
        compare(tile.text, "Webcam: ligar")
    }

    function test_tile_hover() {
        const page = home()
        const tile = part(page, "sendTile")
        const label = part(tile, "label")
        mouseMove(tile, tile.width / 2, tile.height / 2)
        sameColor(label.color, "#E8EEF8", 0.002, "label at once")
        tryVerify(() => Math.abs(tile.color.r - Qt.color("#13283A").r) < 0.002, 1000, "background fades")
        mouseMove(page, 1, 1)
        sameColor(label.color, "#C9D3E5", 0.002)
    }

    // One set_pc_sound per click; the refresh's value shows afterwards.
    function test_sound_switch() {
        set({ phone_present: true, latency_text: "12,5 ms", stream_kbps_text: "256 kbps" })
        const page = home()
        const card = block(page, "PhoneSoundCard")
        const sw = part(card, "soundSwitch")
        compare(block(card, "SoundRateRow"), null)
        mouseClick(sw)
        compare(calls, [["set_pc_sound", true]])
        compare(MainWindow.streaming, true)
        verify(block(card, "SoundRateRow") !== null, "the rate shows at once")
        compare(part(block(card, "SoundRateRow"), "rateValue").text, "256 kbps")
        // The core did not follow: the refresh writes false.
        MainWindow.streaming = false
        compare(sw.checked, false)
        tryCompare(part(sw, "knob"), "x", 3)
        compare(block(card, "SoundRateRow"), null)
        // The phone turned it on itself.
        MainWindow.streaming = true
        compare(sw.checked, true)
        mouseClick(sw)
        compare(calls, [["set_pc_sound", true], ["set_pc_sound", false]])
        compare(MainWindow.streaming, false)
        compare(part(card, "rttValue").text, "12,5 ms")
    }

    // The graph: 120 × 40 view box stretched to 128 × 40, present only
    // with a path; its column keeps 128 either way.
    function test_rtt_graph() {
        set({ phone_present: true })
        const page = home()
        const card = block(page, "PhoneSoundCard")
        compare(block(card, "RttGraph"), null)
        compare(part(card, "graphBox").width, 128)
        compare(part(card, "graphBox").x + 128, card.width)
        MainWindow.latency_chart = "M0 38 L60 4 L120 20"
        const graph = block(card, "RttGraph")
        verify(graph !== null)
        compare([graph.width, graph.height], [128, 40])
        waitForRendering(graph)
        const image = grabImage(page)
        // The line's right end reaches x 128 of the graph, not 120.
        let found = false
        for (let y = 17; y <= 23 && !found; ++y) {
            const p = graph.mapToItem(page, 126, y)
            found = Qt.color(image.pixel(p.x, p.y)).g > 0.5
        }
        verify(found, "the stroke reaches the right edge")
    }

    // Where the strip would squeeze the round-trip graph below 64 (French at
    // both sizes), the badge gives way; the graph keeps its 64.
    function test_graph_keeps_its_width_data() {
        const rows = []
        for (const code of ["pt", "en", "es", "fr"])
            for (const w of [880, 960]) rows.push({ tag: code + " " + w, code: code, w: w - 212 })
        return rows
    }

    function test_graph_keeps_its_width(data) {
        TestLanguage.set(data.code)
        set({ phone_present: true, streaming: true, latency_text: "8,5 ms", status_title: qsTr("Transmitindo"),
              status_detail: "Pixel · Opus 96 kbps · 10 ms", latency_chart: "M0 38 L60 4 L120 20" })
        const page = home(data.w, 600)
        const strip = block(page, "PhoneSoundCard")
        const graph = block(strip, "RttGraph")
        verify(graph.width >= 64, "graph " + graph.width)
        const badge = part(part(page, "connectionCard"), "badge"), texts = part(page, "textColumn")
        compare(texts.x, badge.visible ? 84 : 16)
        verify(!part(page, "statusTitle").truncated)
        verify(strip.x + strip.width <= part(page, "connectionCard").width - 16 + 1e-9)
        if (data.code === "fr" && data.w === 880 - 212) verify(!badge.visible, "the badge made room")
        if (data.code !== "fr" && data.w === 960 - 212) verify(badge.visible, "room for the badge")
    }

    // A label in a width just short of its one line wraps rather than elides.
    function test_tile_label_in_a_fractional_width() {
        const page = home(880 - 212, 600)
        const tile = part(page, "clipboardTile"), label = part(tile, "label")
        for (const w of [90.4, 91.5, 91.9]) {
            tile.width = w
            verify(!label.truncated, w)
        }
    }

    // The frame, the card rows and the connection card's cells from the box
    // rule, at the window's minimum and preferred sizes.
    function test_frame_data() {
        return [
            { tag: "880 × 600", w: 880 - 212, h: 600 },
            { tag: "960 × 620", w: 960 - 212, h: 620 },
        ]
    }

    function test_frame(data) {
        const page = home(data.w, data.h)
        const rw = data.w - 44
        compare(part(page, "header").y, 20)
        compare(part(page, "connectionCard").y, 68)
        compare(part(page, "connectionCard").width, rw)
        compare(part(page, "phoneCard").y, 168)
        compare(part(page, "actionsCard").y, 334)
        compare(part(page, "actionsCard").height, data.h - 354)
        compare(part(page, "activityCard").height, data.h - 354)

        // Above the minimums the cards row shares 21 : 10.
        const extra = rw - 12 - 550
        compare(part(page, "phoneCard").x, 22)
        compare(part(page, "phoneCard").width, 340 + extra * 21 / 31)
        compare(part(page, "statusCard").width, 210 + extra * 10 / 31)
        compare(part(page, "statusCard").x, 22 + part(page, "phoneCard").width + 12)

        // The bottom row shares 11 : 10 from the cards' preferred widths: the
        // tiles' least, and lines of 180 beside the time and icon.
        const heading = part(page, "actionsTitle").implicitWidth
        const qaPref = Math.max(heading, 286) + 32
        const header = part(page, "activityTitle").implicitWidth + part(page, "viewFiles").implicitWidth
        const actPref = Math.max(header, block(page, "ActivityEmptyState").implicitWidth, 74, 180 + 74) + 32
        const surplus = rw - 12 - qaPref - actPref
        verify(surplus > 0)
        compare(part(page, "actionsCard").width, qaPref + surplus * 11 / 21)
        compare(part(page, "activityCard").width, actPref + surplus * 10 / 21)

        // Tiles: three equal cells 8 apart; rows share the height.
        const tiles = ["sendTile", "receivedTile", "findTile"].map(n => part(page, n))
        const tw = (part(page, "actionsCard").width - 32 - 16) / 3
        for (let i = 0; i < 3; ++i) {
            compare(tiles[i].width, tw)
            compare(tiles[i].x, 16 + i * (tw + 8))
        }
        compare(part(page, "webcamTile").height, tiles[0].height)
        verify(tiles[0].height >= 72)

        // The connection card: badge, then the text column to the right edge.
        compare(part(page, "textColumn").x, 84)
        compare(part(page, "textColumn").width, rw - 84 - 16)
        // The status lines: 42 each without a bar.
        for (const [name, y] of [["soundLine", 12], ["filesLine", 55], ["cameraLine", 98]]) {
            compare(part(page, name).y, y, name)
            compare(part(page, name).height, 42, name)
        }
        // The phone card's hint under the first row.
        compare(part(page, "PhoneInfoHint").y, 49)
        compare(part(page, "PhoneInfoHint").height, 91)
    }

    // With a phone, the sound strip takes its share of the row and the text
    // column narrows by its width plus 16; the graph stays 128 at the end.
    function test_sound_strip_place() {
        set({ phone_present: true, latency_text: "12,5 ms", status_title: "Conectado" })
        const page = home()
        const card = part(page, "connectionCard")
        const strip = part(page, "PhoneSoundCard")
        const texts = part(page, "textColumn")
        compare(strip.y, 16)
        compare(strip.height, 54)
        compare(strip.x + strip.width, card.width - 16)
        compare(texts.x + texts.width + 16, strip.x)
        compare(part(strip.item, "graphBox").x + 128, strip.width)
        // The switch stays centred in its column.
        const column = part(strip.item, "switchColumn")
        compare(part(strip.item, "soundSwitch").x, column.width / 2 - 19)
        const before = strip.width
        MainWindow.streaming = true
        verify(strip.width > before, "the rate cell widens the strip")
    }

    // The files line's bar: none at -1, empty at 0, full at 1, and the line
    // grows; the other two lines never show one.
    function test_files_bar() {
        const page = home()
        const files = part(page, "filesLine")
        compare(part(files, "barCell").item, null)
        MainWindow.transfer_progress = 0
        verify(part(files, "barCell").item !== null)
        verify(files.height > part(page, "soundLine").height)
        MainWindow.transfer_progress = 1
        tryCompare(part(files, "barCell").item, "_fill", part(files, "barCell").item.width)
        compare(part(part(page, "soundLine"), "barCell").item, null)
        compare(part(part(page, "cameraLine"), "barCell").item, null)
    }

    function test_status_texts() {
        set({ capture_device_text: "Desligado", capture_detail_text: "", transfer_state_text: "Pronto",
              transfer_line: "…\\Torvi\\Recebidos", camera_mic_summary: "Em espera" })
        const page = home()
        compare(part(page, "soundLine").title, "Desligado")
        compare(part(page, "soundLine").detail, "Áudio do PC · ")
        compare(part(page, "filesLine").title, "Arquivos · Pronto")
        compare(part(page, "cameraLine").title, "Câmera e mic · Em espera")
        compare(part(page, "cameraLine").detail, " · ")
        // A "$&" in a root text is inserted as it is.
        MainWindow.transfer_state_text = "$& 5%"
        compare(part(page, "filesLine").title, "Arquivos · $& 5%")
        TestLanguage.set("en")
        compare(part(page, "filesLine").title, "Files · $& 5%")
        compare(part(page, "viewFiles").text, "View files")
        compare(part(page, "activityTitle").text, "ACTIVITY")
    }

    // Phone texts are shown as plain text.
    function test_plain_text() {
        set({ phone_present: true, phone_card_state: 1, phone_card_name: "<b>Ana</b>",
              phone_card_hint: "<i>x</i>", status_title: "<b>t</b>", link_text: "<u>l</u>" })
        const page = home()
        compare(part(page, "phoneName").textFormat, Text.PlainText)
        compare(part(page, "statusTitle").textFormat, Text.PlainText)
        compare(block(page, "PhoneInfoHint").textFormat, Text.PlainText)
        compare(part(block(page, "LinkBadge"), "label").textFormat, Text.PlainText)
        compare(part(page, "phoneName").text, "<b>Ana</b>")
    }

    function test_view_files_link() {
        const page = home()
        mouseClick(part(page, "viewFiles"))
        compare(MainWindow.page, 1)
        compare(calls, [])
    }

    // 40 rows scroll; a refresh with the same rows keeps every delegate and
    // the scroll position, and a new line on top keeps the position too.
    function test_activity_list() {
        const model = createTemporaryObject(listModel, testCase)
        const row = (i) => ({ time: "10:" + String(i).padStart(2, "0"), text: "Linha " + i,
                              icon: "M5 12 L10 17 L19 7", color: "#6FD49B" })
        for (let i = 0; i < 40; ++i) model.append(row(i))
        MainWindow.activity_rows = model
        const page = home()
        wait(0)
        compare(block(page, "ActivityEmptyState"), null)
        const list = part(page, "ActivityList")
        compare(list.y, 42)
        compare(list.contentHeight, 1360)
        verify(list.height < list.contentHeight)
        const repeater = part(page, "ActivityRows")
        compare(repeater.count, 40)
        const first = part(repeater.itemAt(0), "text")
        compare(first.text, "Linha 0")
        compare(first.x, 74)
        compare(repeater.itemAt(5).y, 170)

        mouseWheel(list, list.width / 2, list.height / 2, 0, -360)
        tryVerify(() => list.contentY > 0 && !list.moving, 2000, "the wheel scrolls the list")
        const scrolled = list.contentY
        const delegates = []
        for (let i = 0; i < 40; ++i) delegates.push(repeater.itemAt(i))

        for (let i = 0; i < 40; ++i) model.set(i, row(i))
        wait(0)
        compare(list.contentY, scrolled)
        for (let i = 0; i < 40; ++i) verify(repeater.itemAt(i) === delegates[i], "row " + i + " kept")

        model.insert(0, row(99))
        model.remove(40)
        wait(0)
        compare(list.contentY, scrolled)
        compare(part(repeater.itemAt(0), "text").text, "Linha 99")
    }

    function test_activity_row_elides() {
        const model = createTemporaryObject(listModel, testCase)
        model.append({ time: "08:05", text: "Arquivo recebido: " + "x".repeat(300), icon: "", color: "#FF8A80" })
        MainWindow.activity_rows = model
        const page = home()
        const row = part(page, "ActivityRows").itemAt(0)
        const text = part(row, "text")
        verify(text.truncated)
        compare(text.x + text.width, row.width)
        compare(part(row, "time").width, 38)
        sameColor(part(row, "icon").color, "#FF8A80", 0.002)
    }

    function test_activity_empty_state() {
        const page = home()
        const empty = part(page, "ActivityEmptyState")
        compare(empty.y, 42)
        compare(empty.item.text, "Nada ainda nesta sessão.")
        compare(part(page, "ActivityList").y, 72)
        compare(part(page, "activityCard").height - 8, part(page, "ActivityList").y + part(page, "ActivityList").height)
    }
}
