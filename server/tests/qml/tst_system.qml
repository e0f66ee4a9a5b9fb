import QtQuick
import QtTest
import Torvi

// The System page in the window: its texts, chips, buttons, the two-step
// quit and the scrolling that keeps every row reachable.
TestCase {
    id: testCase
    name: "SystemPage"
    when: windowShown

    Component { id: mainComponent; Main {} }

    SignalSpy { id: quitSpy; target: MainWindow; signalName: "quit" }
    SignalSpy { id: languageSpy; target: MainWindow; signalName: "language_changed" }

    property var win: null

    readonly property var defaults: ({
        page: 4, language: "", quit_armed: false, forget_armed: false,
        autostart: false, show_on_connect: false, modes_auto: true,
        firewall_attention: false, firewall_applying: false, wifi_firewall_blocked: false, firewall_reader: 0,
        usb_adapter_present: false, usb_adapter_up: false, usb_metric_running: false,
        latency_card_state: 0, driver_switch_running: false, low_latency_ok: false,
        driver_switch_result: "", output_latency_text: "", output_name: "",
        update_status_text: "", update_check_failed: false, update_checked: false, update_downloading: false, update_version: "", update_progress: 0,
        installed_by_setup: false, version_text: "2.24.3",
        phone_app_version: "", phone_app_update_ready: false, phone_app_update_text: "",
        phone_present: false, streaming: false, phone_log_count: 0, tray_available: true
    })

    function set(values) {
        for (const name in values) MainWindow[name] = values[name]
    }

    function open(width, height) {
        win = createTemporaryObject(mainComponent, null, { width: width, height: height })
        win.show()
        waitForRendering(win.contentItem)
    }

    function init() {
        set(defaults)
        quitSpy.clear()
        languageSpy.clear()
        open(960, 900)
    }

    function cleanup() {
        TestLanguage.set("pt")
        win = null
        set(defaults)
        MainWindow.page = 0
    }

    function part(name) {
        const item = findChild(win.contentItem, name)
        verify(item !== null, name)
        return item
    }

    function hint(row) { return findChild(part(row), "hintText").text }

    // Every callback of the root raised during `action`, as [name, args...].
    readonly property var callbacks: [
        "send_test_notification", "open_document", "save_diagnostics", "allow_firewall",
        "use_pc_internet", "switch_audio_driver_on", "switch_audio_driver_off", "run_update",
        "autostart_toggled", "set_show_on_connect", "set_modes_auto", "quit"
    ]
    function calls(action) {
        const seen = []
        const handlers = callbacks.map(name => {
            const h = (...args) => seen.push([name, ...args])
            MainWindow[name].connect(h)
            return [name, h]
        })
        action()
        for (const [name, h] of handlers) MainWindow[name].disconnect(h)
        return seen
    }

    function test_server_status_data() {
        return [
            { tag: "up to date", props: { update_checked: true }, text: "2.24.3 · em dia", red: false },
            { tag: "before the first check", props: {}, text: "2.24.3 · ainda não verificado", red: false },
            { tag: "check failed", props: { update_check_failed: true },
              text: "2.24.3 · a busca por atualizações falhou", red: false },
            { tag: "found before the failed check", props: { update_check_failed: true, update_version: "2.25.0" },
              text: "2.25.0 disponível · baixe no site", red: false },
            { tag: "available, installed", props: { update_version: "2.25.0", installed_by_setup: true },
              text: "2.25.0 disponível", red: false },
            { tag: "available, not installed", props: { update_version: "2.25.0" },
              text: "2.25.0 disponível · baixe no site", red: false },
            { tag: "blank version counts", props: { update_version: " " },
              text: "  disponível · baixe no site", red: false },
            { tag: "download 0.125", props: { update_version: "2.25.0", update_downloading: true, update_progress: 0.125 },
              text: "Baixando 2.25.0 · 13%", red: false },
            { tag: "download 0.004", props: { update_version: "2.25.0", update_downloading: true, update_progress: 0.004 },
              text: "Baixando 2.25.0 · 0%", red: false },
            { tag: "download 1", props: { update_version: "2.25.0", update_downloading: true, update_progress: 1 },
              text: "Baixando 2.25.0 · 100%", red: false },
            { tag: "failure wins", props: { update_version: "2.25.0", update_downloading: true, update_progress: 0.5,
                                            update_status_text: "sem conexão" },
              text: "Falha: sem conexão", red: true },
            { tag: "failure text with a placeholder", props: { update_status_text: "{} x" },
              text: "Falha: {} x", red: true },
        ]
    }

    function test_server_status(data) {
        set(data.props)
        const line = findChild(part("serverVersionRow"), "hintText")
        compare(line.text, data.text)
        compare(Qt.colorEqual(line.color, "#FF8A80"), data.red)
        compare(part("VersionsCond").item !== null, MainWindow.update_version === "")
    }

    function test_server_status_in_french() {
        set({ update_version: "2.25.0", update_downloading: true, update_progress: 0.125 })
        TestLanguage.set("fr")
        compare(hint("serverVersionRow"), "Téléchargement de 2.25.0 · 13 %")
        TestLanguage.set("pt")
    }

    function test_update_button_data() {
        return [
            { tag: "installed", props: { installed_by_setup: true }, label: "Atualizar", sends: true },
            { tag: "not installed", props: {}, label: "Baixar", sends: true },
            { tag: "downloading", props: { installed_by_setup: true, update_downloading: true }, label: "Baixando…", sends: false },
        ]
    }

    function test_update_button(data) {
        set(Object.assign({ update_version: "2.25.0" }, data.props))
        waitForRendering(win.contentItem)
        const button = part("UpdateButton").item
        compare(findChild(button, "caption").text, data.label)
        compare(findChild(button, "face").opacity, data.sends ? 1 : 0.45)
        compare(calls(() => mouseClick(button)), data.sends ? [["run_update"]] : [])
    }

    function test_phone_app_badge_data() {
        return [
            { tag: "no phone", props: {}, text: "—", tone: 0 },
            { tag: "known version", props: { phone_app_version: "2.20.1" }, text: "2.20.1", tone: 1 },
            { tag: "package waiting", props: { phone_app_version: "2.20.1", phone_app_update_ready: true },
              text: "2.20.1", tone: 2 },
        ]
    }

    function test_phone_app_badge(data) {
        set(data.props)
        const tag = part("phoneAppTag")
        compare(tag.text, data.text)
        compare(tag.tone, data.tone)
    }

    function test_records_text_data() {
        return [
            { tag: "none", count: 0, text: "Chegam sozinhos quando o celular registra um problema" },
            { tag: "one", count: 1, text: "1 guardado(s), cada um com o log do PC" },
            { tag: "twelve", count: 12, text: "12 guardado(s), cada um com o log do PC" },
        ]
    }

    function test_records_text(data) {
        MainWindow.phone_log_count = data.count
        compare(hint("recordsRow"), data.text)
    }

    function test_chips_follow_language_data() {
        return [
            { tag: "automatic", code: "", selected: 0 },
            { tag: "es", code: "es", selected: 3 },
            { tag: "unknown code", code: "de", selected: -1 },
        ]
    }

    function test_chips_follow_language(data) {
        MainWindow.language = data.code
        const labels = []
        for (let i = 0; i < 5; ++i) {
            const chip = part("chip" + i)
            labels.push(findChild(chip, "caption").text)
            compare(chip.selected, i === data.selected, "chip " + i)
            compare(Qt.colorEqual(chip.color, "#22D3EE"), i === data.selected, "fill of chip " + i)
        }
        compare(labels, ["Auto", "PT", "EN", "ES", "FR"])
    }

    function test_chip_click_hands_its_code() {
        MainWindow.language = "pt"
        mouseClick(part("chip2"))
        mouseClick(part("chip1"))
        mouseClick(part("chip0"))
        compare(languageSpy.count, 3)
        compare(languageSpy.signalArguments.map(a => a[0]), ["en", "pt", ""])
        // The chip waits for the root: nothing changes until the language is applied.
        verify(part("chip1").selected)
    }

    function test_chips_after_a_language_switch() {
        TestLanguage.set("fr")
        const labels = []
        for (let i = 0; i < 5; ++i) labels.push(findChild(part("chip" + i), "caption").text)
        compare(labels, ["Auto", "PT", "EN", "ES", "FR"])
        verify(part("chip4").selected)
        TestLanguage.set("pt")
    }

    function test_switch_rows_data() {
        return [
            { tag: "autostart", row: "autostartRow", prop: "autostart", callback: "autostart_toggled" },
            { tag: "show on connect", row: "showOnConnectRow", prop: "show_on_connect", callback: "set_show_on_connect" },
            { tag: "automatic modes", row: "modesAutoRow", prop: "modes_auto", callback: "set_modes_auto" },
        ]
    }

    function test_startup_rows_name_the_tray_only_where_one_exists_data() {
        return [
            { tag: "tray", tray: true, autostart: "Abre direto na bandeja, sem janela",
              connect: "Desligado: o Torvi fica quieto na bandeja", quit: "Fecha o servidor e a bandeja" },
            { tag: "no tray", tray: false, autostart: "Abre com a janela minimizada",
              connect: "Desligado: a janela do Torvi fica minimizada", quit: "Fecha o servidor" },
        ]
    }

    function test_startup_rows_name_the_tray_only_where_one_exists(data) {
        set({ tray_available: data.tray })
        compare(findChild(part("autostartRow"), "subtitleText").text, data.autostart)
        compare(findChild(part("showOnConnectRow"), "subtitleText").text, data.connect)
        compare(findChild(part("quitRow"), "hintText").text, data.quit)
    }

    // Where the game mode cannot see native windows, its row says so.
    function test_modes_row_says_what_the_game_mode_cannot_see() {
        const subtitle = findChild(part("modesAutoRow"), "subtitleText")
        compare(subtitle.text, "Jogo e reunião silenciam avisos e pausam o backup")
        set({ pc_mode_blind_spot: "Jogo: janelas nativas do Wayland não são vistas neste desktop" })
        compare(subtitle.text, "Jogo: janelas nativas do Wayland não são vistas neste desktop")
        verify(!subtitle.truncated, "the row's text is cut")
        set({ pc_mode_blind_spot: "" })
    }

    function test_switch_rows(data) {
        const row = part(data.row)
        const start = MainWindow[data.prop]
        const toggle = findChild(row, "switch")
        compare(row.checked, start)
        compare(calls(() => { mouseClick(toggle); mouseClick(toggle) }),
                [[data.callback, !start], [data.callback, start]])
        compare(MainWindow[data.prop], start)
        // A value written from outside after the clicks still shows.
        MainWindow[data.prop] = !start
        compare(row.checked, !start)
    }

    function test_buttons_data() {
        return [
            { tag: "Testar", props: { phone_present: true, streaming: true }, path: ["testButton"],
              calls: [["send_test_notification"]] },
            { tag: "Testar without a phone", props: { streaming: true }, path: ["testButton"], calls: [] },
            { tag: "Testar while not streaming", props: { phone_present: true }, path: ["testButton"], calls: [] },
            { tag: "Abrir", props: {}, path: ["recordsButton"], calls: [["open_document", 2]] },
            { tag: "Salvar", props: {}, path: ["diagnosticsButton"], calls: [["save_diagnostics"]] },
            { tag: "firewall", props: { firewall_attention: true }, path: ["FirewallAllowButton"],
              label: "Permitir (administrador)", calls: [["allow_firewall"]] },
            { tag: "firewall applying", props: { firewall_attention: true, firewall_applying: true },
              path: ["FirewallAllowButton"], label: "Aguardando…", calls: [] },
            { tag: "PC internet", props: { usb_adapter_present: true, usb_adapter_up: true },
              path: ["PcInternetRow", "UsePcInternetButton"], label: "Usar a do PC (administrador)",
              calls: [["use_pc_internet"]] },
            { tag: "PC internet running", props: { usb_adapter_present: true, usb_adapter_up: true, usb_metric_running: true },
              path: ["PcInternetRow", "UsePcInternetButton"], label: "Aguardando…", calls: [] },
            { tag: "reduce", props: { latency_card_state: 1 }, path: ["LatencyReduceButton"],
              label: "Reduzir (administrador)", calls: [["switch_audio_driver_on"]] },
            { tag: "reduce running", props: { latency_card_state: 1, driver_switch_running: true },
              path: ["LatencyReduceButton"], label: "Trocando e medindo…", calls: [] },
            { tag: "restore", props: { latency_card_state: 2 }, path: ["LatencyRestoreButton"],
              label: "Voltar ao original", calls: [["switch_audio_driver_off"]] },
            { tag: "restore running", props: { latency_card_state: 2, driver_switch_running: true },
              path: ["LatencyRestoreButton"], label: "Aguardando…", calls: [] },
        ]
    }

    function test_buttons(data) {
        set(data.props)
        // Rows place their right-hand parts when the window is next polished.
        waitForRendering(win.contentItem)
        let item = win.contentItem
        for (const name of data.path) {
            item = findChild(item, name)
            verify(item !== null, name)
            if (item instanceof Loader) item = item.item
        }
        if (data.label !== undefined) compare(findChild(item, "caption").text, data.label)
        compare(findChild(item, "face").opacity, data.calls.length > 0 ? 1 : 0.45)
        compare(calls(() => { mouseClick(item) }), data.calls)
    }

    function test_network_rows_data() {
        return [
            { tag: "rule present", props: {}, usb: "Liberado em todas as redes", allow: false },
            { tag: "wifi zone closed", props: { wifi_firewall_blocked: true }, usb: "Liberado na rede do cabo",
              allow: false, wifi: "Bloqueada", wifiTone: 2 },
            { tag: "rule absent", props: { firewall_attention: true },
              usb: "O firewall bloqueia a porta na rede do cabo", allow: true },
            { tag: "no firewall", props: { firewall_reader: 1 }, usb: "Porta 12345 pela rede do cabo", allow: false,
              wifi: "Nenhum firewall ativo", wifiTone: 0, cable: "Nenhum firewall ativo" },
            { tag: "unread firewall", props: { firewall_reader: 2 }, usb: "Porta 12345 pela rede do cabo", allow: false,
              wifi: "Não verificado (só o firewalld é lido)", wifiTone: 0, cable: "Não verificado (só o firewalld é lido)" },
            { tag: "phone internet in use", props: { usb_adapter_present: true, usb_adapter_up: true },
              usb: "Liberado em todas as redes", allow: false,
              internet: "O sistema está usando a internet do celular pelo cabo" },
            { tag: "own internet", props: { usb_adapter_present: true },
              usb: "Liberado em todas as redes", allow: false,
              internet: "O PC usa a própria internet; o cabo fica para o Torvi" },
        ]
    }

    function test_network_rows(data) {
        set(data.props)
        compare(hint("usbRow"), data.usb)
        compare(part("FirewallAllowButton").item !== null, data.allow)
        compare(part("FirewallCond").item !== null, !data.allow)
        compare(hint("wifiRow"), "Porta 12345 (áudio, controles e arquivos)")
        compare(part("wifiTag").text, data.wifi || "OK")
        compare(part("wifiTag").tone, data.wifiTone ?? 1)
        if (!data.allow) compare(findChild(part("FirewallCond").item, "firewallTag").text, data.cable || "OK")
        const row = part("PcInternetRow").item
        compare(row !== null, data.internet !== undefined)
        if (row) compare(findChild(row, "hintText").text, data.internet)
    }

    function test_latency_row_data() {
        return [
            { tag: "low already", props: { low_latency_ok: true }, badge: "OK", tone: 1, lines: 2 },
            { tag: "unknown", props: {}, badge: "—", tone: 0, lines: 2 },
            { tag: "with a note", props: { driver_switch_result: "Trocado" }, badge: "—", tone: 0, lines: 3 },
            { tag: "state out of range", props: { latency_card_state: 3 }, badge: null, lines: 2 },
            { tag: "named output", props: { output_name: "Áudio interno Estéreo analógico" }, badge: "—", tone: 0, lines: 2,
              title: "Áudio interno Estéreo analógico" },
        ]
    }

    function test_latency_row(data) {
        set(Object.assign({ output_latency_text: "Blocos de 10 ms" }, data.props))
        compare(hint("latencyRow"), "Blocos de 10 ms")
        compare(findChild(part("latencyRow"), "titleText").text, data.title || "Saída de som do PC")
        const note = part("LatencyNoteLine")
        compare(note.item !== null, data.lines === 3)
        if (note.item) compare(note.item.text, MainWindow.driver_switch_result)
        const cond = part("LatencyCond").item
        compare(cond !== null, data.badge !== null)
        if (cond) {
            const tag = findChild(cond, "latencyTag")
            compare(tag.text, data.badge)
            compare(tag.tone, data.tone)
        }
        compare(part("LatencyReduceButton").item, null)
        compare(part("LatencyRestoreButton").item, null)
    }

    function test_quit_needs_a_second_press() {
        const button = part("quitButton")
        const label = findChild(button, "caption")
        compare(label.text, "Sair")
        mouseClick(button)
        compare(label.text, "Confirmar saída")
        verify(MainWindow.quit_armed)
        compare(quitSpy.count, 0)
        mouseClick(button)
        compare(quitSpy.count, 1)
    }

    function test_quit_confirmation_lapses() {
        const button = part("quitButton")
        const label = findChild(button, "caption")
        mouseClick(button)
        compare(label.text, "Confirmar saída")
        // The root's shared confirmation timer clears it.
        tryCompare(label, "text", "Sair", 8000)
        compare(MainWindow.quit_armed, false)
        mouseClick(button)
        compare(label.text, "Confirmar saída")
        compare(quitSpy.count, 0)
    }

    function test_quit_armed_survives_a_page_change() {
        mouseClick(part("quitButton"))
        MainWindow.page = 0
        MainWindow.page = 4
        waitForRendering(win.contentItem)
        compare(findChild(part("quitButton"), "caption").text, "Confirmar saída")
        mouseClick(part("quitButton"))
        compare(quitSpy.count, 1)
    }

    // At the smallest window the page is taller than its area: the wheel
    // brings the quit row into view and it takes clicks, and the title stays.
    function test_every_row_reachable_at_smallest_size() {
        win.close()
        open(880, 600)
        const scroller = part("scroller")
        const button = part("quitButton")
        const bottom = () => button.mapToItem(win.contentItem, 0, button.height).y
        verify(scroller.contentHeight > scroller.height)
        verify(bottom() > win.height, "the quit row starts below the edge")
        const header = part("header")
        const headerAt = header.mapToItem(win.contentItem, 0, 0).y
        for (let i = 0; i < 20 && bottom() > win.height; ++i) {
            mouseWheel(scroller, scroller.width / 2, scroller.height / 2, 0, -120)
            tryVerify(() => !scroller.moving, 2000)
        }
        verify(bottom() <= win.height, "the quit row is in view")
        compare(header.mapToItem(win.contentItem, 0, 0).y, headerAt, "the title does not scroll")
        verify(part("startupCard").mapToItem(win.contentItem, 0, 0).y < headerAt, "the cards do")
        const top = button.mapToItem(win.contentItem, 0, 0).y
        verify(top >= 0)
        mouseClick(button)
        mouseClick(button)
        compare(quitSpy.count, 1)
    }
    // Each column takes its preferred width (its widest row) and half of the
    // width left over, or gives up half of what is missing.
    function test_columns_share_the_spare_in_halves_data() {
        return [{ tag: "880", width: 880 }, { tag: "960", width: 960 }, { tag: "1400", width: 1400 }]
    }

    function test_columns_share_the_spare_in_halves(data) {
        win.close()
        open(data.width, 900)
        const page = part("SystemPage")
        const left = ["startupCard", "networkCard"].map(part)
        const right = ["latencyCard", "versionsCard", "supportCard"].map(part)
        const preferred = (cards) => Math.max(...cards.map(c => c.implicitWidth))
        const spare = page.width - 44 - 12 - preferred(left) - preferred(right)
        for (const c of left) {
            fuzzyCompare(c.x, 0, 1e-6, c.objectName)
            fuzzyCompare(c.width, preferred(left) + spare / 2, 1e-6, c.objectName)
        }
        for (const c of right) {
            fuzzyCompare(c.x, preferred(left) + spare / 2 + 12, 1e-6, c.objectName)
            fuzzyCompare(c.width, preferred(right) + spare / 2, 1e-6, c.objectName)
        }
        verify(preferred(left) !== preferred(right), "the columns ask for different widths")
        // A card asks for its widest row: with width to spare nothing is cut.
        if (spare >= 0) {
            for (const name of ["autostartRow", "modesAutoRow", "usbRow", "scriptRow", "recordsRow", "quitRow"]) {
                const row = part(name)
                for (const t of ["titleText", "hintText", "subtitleText"]) {
                    const text = findChild(row, t)
                    if (text && text.visible) verify(!text.truncated, name + " " + t + " is cut")
                }
            }
        }
    }

    // Like the Features page, the page scrolls by the wheel only: a drag over
    // it moves nothing.
    function test_a_drag_does_not_pan() {
        win.close()
        open(880, 600)
        const scroller = part("scroller")
        verify(scroller.contentHeight > scroller.height)
        mouseDrag(scroller, scroller.width / 2, 40, 0, -200)
        compare(scroller.contentY, 0)
        mouseWheel(scroller, scroller.width / 2, scroller.height / 2, 0, -120)
        verify(scroller.contentY > 0, "the wheel scrolls")
    }

    // A greyed "Testar" says in its row what it waits for.
    function test_test_button_says_why_it_is_off_data() {
        return [
            { tag: "no phone", props: {}, reason: "Precisa do celular e do som do PC" },
            { tag: "PC sound off", props: { phone_present: true }, reason: "Precisa do som do PC ligado" },
            { tag: "ready", props: { phone_present: true, streaming: true }, reason: null },
            { tag: "PC sound off, English", props: { phone_present: true }, lang: "en", reason: "Needs PC sound on" },
        ]
    }

    function test_test_button_says_why_it_is_off(data) {
        if (data.lang) TestLanguage.set(data.lang)
        set(data.props)
        waitForRendering(win.contentItem)
        const row = part("scriptRow")
        const line = findChild(row, "TestReasonLine")
        compare(line.item !== null, data.reason !== null)
        compare(findChild(part("testButton"), "face").opacity, data.reason === null ? 1 : 0.45)
        if (data.reason === null) return
        compare(line.item.text, data.reason)
        // The row makes room for its third line.
        verify(line.item.y + line.item.implicitHeight <= row.height, "the reason fits in its row")
        verify(!line.item.truncated, "the reason is cut")
    }
}

