import QtQuick
import QtTest
import Torvi

// The Files page frame and its "Neste PC" tab, in the window.
TestCase {
    id: testCase
    name: "FilesPage"
    when: windowShown

    Component { id: mainComponent; Main {} }
    Component { id: listModel; ListModel {} }

    property var win: null
    property var calls: []

    readonly property var defaults: ({
        page: 1, files_tab: 0, transfer_active: false, transfer_waiting: false, transfer_not_sending: true,
        transfer_detail_progress: 0, transfer_text: "", transfer_detail_text: "",
        recv_dir_custom: false, recv_dir_text: "", recv_dir_path: "", recv_stats_text: "",
        backup_dir_text: "", backup_dir_path: "", backup_stats_text: "", send_menu_entry: ""
    })
    readonly property var callbacks: ["open_phone_browser", "cancel_transfer", "reset_receive_folder",
        "show_history_item", "pick_files_to_send", "open_received_folder", "pick_receive_folder",
        "open_backup_folder"]

    // Each callback as [name, arguments..., files_tab at the time of the call].
    Connections {
        target: MainWindow
        function onOpen_phone_browser() { testCase.record("open_phone_browser", []) }
        function onCancel_transfer() { testCase.record("cancel_transfer", []) }
        function onReset_receive_folder() { testCase.record("reset_receive_folder", []) }
        function onShow_history_item(index, id) { testCase.record("show_history_item", [index, id]) }
        function onPick_files_to_send() { testCase.record("pick_files_to_send", []) }
        function onOpen_received_folder() { testCase.record("open_received_folder", []) }
        function onPick_receive_folder() { testCase.record("pick_receive_folder", []) }
        function onOpen_backup_folder() { testCase.record("open_backup_folder", []) }
    }
    function record(name, args) { calls = calls.concat([[name].concat(args)]) }

    function reset() {
        for (const name in defaults) MainWindow[name] = defaults[name]
        MainWindow.history_rows = null
    }

    function init() {
        reset()
        win = createTemporaryObject(mainComponent, null)
        win.show()
        waitForRendering(win.contentItem)
        calls = []
    }

    function cleanup() {
        reset()
        MainWindow.page = 0
    }

    function part(name, root) {
        const item = findChild(root || win.contentItem, name)
        verify(item !== null, name)
        return item
    }
    function loaded(name) {
        const loader = findChild(win.contentItem, name)
        return loader !== null && loader.item !== null
    }
    // The pointer comes from elsewhere in the window, as a user's would.
    function hover(item, x, y) {
        const pt = item.mapToItem(win.contentItem, x, y)
        mouseMove(win.contentItem, pt.x, Math.max(0, pt.y - 30))
        wait(20)
        mouseMove(win.contentItem, pt.x, pt.y)
        tryVerify(() => item.containsMouse, 1000, "pointer over " + item.objectName)
    }
    function sameColor(actual, expected, message) {
        compare(Qt.color(actual).toString(), Qt.color(expected).toString(), message)
    }

    function test_tabs() {
        verify(loaded("FilesPcTab"))
        sameColor(part("pcTab").color, "#1F2C44")
        sameColor(part("pcTabLabel").color, "#E8EEF8")
        compare(part("filesNote").text.indexOf("SHA-256") > 0, true)

        // "Neste PC" while selected: nothing.
        hover(part("pcTabTouch"), 5, 5)
        mouseClick(part("pcTabTouch"))
        compare(calls, [])

        hover(part("phoneTabTouch"), 5, 5)
        mouseClick(part("phoneTabTouch"))
        compare(MainWindow.files_tab, 1)
        compare(calls, [["open_phone_browser"]])
        verify(loaded("PhoneBrowser") && !loaded("FilesPcTab"))
        compare(part("filesNote").text, "Só leitura: abra ou baixe; o celular decide o que o PC pode ver")
        sameColor(part("pcTab").color, "transparent", "pc after phone click")
        sameColor(part("pcTabLabel").color, "#8A96AE")

        // Again on the selected tab: asked again, the body stays.
        const body = findChild(win.contentItem, "PhoneBrowser").item
        const seen = []
        const tabAtCall = () => seen.push(MainWindow.files_tab)
        MainWindow.open_phone_browser.connect(tabAtCall)
        mouseClick(part("phoneTabTouch"))
        MainWindow.open_phone_browser.disconnect(tabAtCall)
        compare(calls.length, 2)
        compare(seen, [1])
        compare(findChild(win.contentItem, "PhoneBrowser").item, body)

        // Hover on the unselected tab only.
        hover(part("pcTabTouch"), 5, 5)
        sameColor(part("pcTab").color, "#162033")
        hover(part("phoneTabTouch"), 5, 5)
        sameColor(part("phoneTab").color, "#1F2C44")
        sameColor(part("pcTab").color, "transparent", "pc after moving away")

        mouseClick(part("pcTabTouch"))
        compare(MainWindow.files_tab, 0)
        compare(calls.length, 2)
    }

    function test_tabs_share_the_bar() {
        const pc = part("pcTab"), phone = part("phoneTab")
        const a = part("pcTabLabel").implicitWidth, b = part("phoneTabLabel").implicitWidth
        const spare = (227 - a - b) / 2
        fuzzyCompare(pc.x, 3, 1e-6)
        fuzzyCompare(pc.width, a + spare, 1e-6)
        fuzzyCompare(phone.x, 3 + pc.width + 3, 1e-6)
        fuzzyCompare(phone.x + phone.width, 233, 1e-6)
        compare([pc.y, pc.height], [3, 26])
        const bar = part("filesTabBar")
        fuzzyCompare(bar.x + bar.width, win.width - 212 - 44, 1e-6)
    }

    function test_card_widths_data() {
        return [
            { tag: "880", width: 880, card: 200, inner: 168 },
            { tag: "960", width: 960, card: 680 / 3, inner: 680 / 3 - 32 },
        ]
    }

    function test_card_widths(data) {
        win.width = data.width
        tryCompare(MainWindow, "width", data.width)
        const cards = ["sendCard", "receivedCard", "backupCard"].map(n => part(n))
        for (let i = 0; i < 3; ++i) {
            fuzzyCompare(cards[i].width, data.card, 1e-4)
            fuzzyCompare(cards[i].x, i * (data.card + 12), 1e-4)
        }
        for (const name of ["sendTitle", "chooseButton", "sendHint", "receivedPath", "receivedButtons",
                            "backupTitle", "backupHint", "openBackupButton"])
            fuzzyCompare(part(name).width, data.inner, 1e-4, name)
        fuzzyCompare(part("transferRow").width, data.width - 212 - 44 - 32, 1e-6)
        compare(part("historyCard").y, 280)
    }

    // The send card names the file manager's own entry where one was
    // written for this desktop, else only the Home page's button.
    function test_send_hint_names_what_this_desktop_offers() {
        const hint = part("sendHint")
        compare(hint.text, "Ou use o botão “Enviar ao celular” do Início. No celular chega em Downloads/Torvi.")
        MainWindow.send_menu_entry = "Scripts → Torvi (celular)"
        compare(hint.text, "Ou no gerenciador de arquivos: clique direito → Scripts → Torvi (celular). "
                           + "No celular chega em Downloads/Torvi.")
        verify(hint.text.indexOf("Abrir com") < 0)
        verify(hint.height >= hint.contentHeight, hint.contentHeight)
    }

    function test_transfer_states_data() {
        return [
            { tag: "idle", active: false, not_sending: true, tint: "#8A96AE", down: true },
            { tag: "receiving", active: true, not_sending: true, tint: "#22D3EE", down: true },
            { tag: "sending", active: true, not_sending: false, tint: "#22D3EE", down: false },
            // Offered, the phone has not accepted yet: Cancel withdraws the offer; no bar.
            { tag: "waiting for the accept", active: false, waiting: true, not_sending: false, tint: "#22D3EE",
              down: false },
        ]
    }

    function test_transfer_states(data) {
        MainWindow.transfer_text = "Enviando ao celular · <b>foto</b>.jpg"
        MainWindow.transfer_detail_progress = 0.5
        MainWindow.transfer_active = data.active
        MainWindow.transfer_waiting = data.waiting === true
        MainWindow.transfer_not_sending = data.not_sending
        const tile = part("transferTile")
        sameColor(tile.icon_color, data.tint)
        compare(tile.icon, data.down ? "M12 3 V15 M7 10 L12 15 L17 10 M5 21 H19" : "M12 15 V3 M7 8 L12 3 L17 8 M5 21 H19")
        compare(part("transferStatusText").textFormat, Text.PlainText)
        const cancellable = data.active || data.waiting === true
        compare(loaded("TransferProgressRow"), cancellable)
        compare(loaded("TransferProgressBar"), data.active)
        const texts = part("transferTexts")
        const rowWidth = part("transferRow").width
        if (!cancellable) {
            fuzzyCompare(texts.x + texts.width, rowWidth, 1e-6)
            return
        }
        const cancel = part("cancelButton")
        compare(part("caption", cancel).text, "Cancelar")
        // The button ends the row, 12 after the texts.
        const cell = findChild(win.contentItem, "TransferProgressRow")
        fuzzyCompare(cell.x + cell.width, rowWidth, 1e-6)
        fuzzyCompare(texts.x + texts.width + 12, cell.x, 1e-6)
        verify(cell.width >= cancel.implicitWidth)
        mouseClick(cancel)
        mouseClick(cancel)
        compare(calls, [["cancel_transfer"], ["cancel_transfer"]])
        if (!data.active) return

        const bar = part("transferBar")
        fuzzyCompare(bar.parent.y, 64, 1e-6)
        fuzzyCompare(bar.width, rowWidth, 1e-6)
        compare(bar.value, 0.5)
        MainWindow.transfer_detail_progress = NaN
        compare(bar.value, 1)
    }

    function test_received_folder_and_reset_link() {
        MainWindow.recv_dir_text = "…/Downloads/Torvi"
        MainWindow.recv_dir_path = "/home/ana/Downloads/Torvi"
        compare(loaded("ReceivedFolderReset"), false)
        compare(part("receivedKindTag").text, "Padrão")
        compare(part("receivedKindTag").tone, 0)
        // The spare height goes to the path: the buttons end 16 above the bottom.
        const buttons = part("receivedButtons")
        fuzzyCompare(buttons.y + 38, 152, 1e-6)

        MainWindow.recv_dir_custom = true
        compare(part("receivedKindTag").text, "Personalizada")
        compare(part("receivedKindTag").tone, 1)
        verify(loaded("ReceivedFolderReset"))
        const link = part("resetLink")
        fuzzyCompare(link.width, part("receivedPath").width, 1e-6)
        // Cells keep their sizes; the link follows 6 below the buttons.
        fuzzyCompare(link.parent.y, buttons.y + 38 + 6, 1e-6)
        mouseClick(part("resetTouch"), link.width - 2, link.height / 2)
        compare(calls, [["reset_receive_folder"]])

        MainWindow.recv_dir_custom = false
        compare(loaded("ReceivedFolderReset"), false)
    }

    function test_buttons_data() {
        return [
            { tag: "choose", button: "chooseButton", call: "pick_files_to_send" },
            { tag: "open received", button: "openReceivedButton", call: "open_received_folder" },
            { tag: "change folder", button: "changeFolderButton", call: "pick_receive_folder" },
            { tag: "open backup", button: "openBackupButton", call: "open_backup_folder" },
        ]
    }

    function test_buttons(data) {
        mouseClick(part(data.button))
        compare(calls, [[data.call]])
    }

    function history(rows) {
        const model = createTemporaryObject(listModel, testCase)
        for (const r of rows)
            model.append(Object.assign({ size_text: "", status_text: "", time_text: "10:00", has_path: false,
                                         incoming: true, ok: true, record_id: 0 }, r))
        MainWindow.history_rows = model
        placed()
        return model
    }
    // The list's column places new rows on its next polish, which a loaded
    // machine may run well after the change; until then they lie on top of
    // each other, where no user sees them.
    function placed() {
        tryVerify(() => !isPolishScheduled(part("HistoryList")), 60000, "the rows placed")
    }

    function historyRows() {
        const list = part("HistoryList")
        const out = []
        for (let i = 0; i < list.children.length; ++i)
            if (list.children[i].objectName === "TransferHistoryRow") out.push(list.children[i])
        return out.sort((a, b) => a.y - b.y)
    }

    function test_history_empty_state() {
        verify(loaded("HistoryEmptyState"))
        const empty = part("historyEmptyText")
        compare(empty.text, "Nenhuma transferência ainda.")
        compare(empty.height, 32)
        const model = history([{ name: "a.txt" }])
        compare(loaded("HistoryEmptyState"), false)
        compare(historyRows().length, 1)
        model.clear()
        wait(0)
        verify(loaded("HistoryEmptyState"))
    }

    function test_history_rows() {
        history([
            { name: "recebido.jpg", size_text: "1,2 MB", status_text: "Salvo", has_path: true, record_id: 9 },
            { name: "<b>enviado</b>.pdf", status_text: "Enviado", incoming: false },
            { name: "arquivo", status_text: "Conexão perdida", ok: false },
        ])
        const rows = historyRows()
        compare(rows.length, 3)
        const expect = [
            { status: "✓ Salvo", colour: "#6FD49B", arrow: "#F5C26B", openable: true },
            { status: "✓ Enviado", colour: "#6FD49B", arrow: "#22D3EE", openable: false },
            { status: "✗ Conexão perdida", colour: "#FF8A80", arrow: "#F5C26B", openable: false },
        ]
        for (let i = 0; i < 3; ++i) {
            const row = rows[i], e = expect[i]
            compare([row.y, row.height], [36 * i, 36])
            compare(part("statusText", row).text, e.status)
            sameColor(part("statusText", row).color, e.colour)
            sameColor(part("arrow", row).color, e.arrow)
            const touch = part("rowTouch", row)
            compare(touch.cursorShape, e.openable ? Qt.PointingHandCursor : Qt.ArrowCursor)
            hover(touch, 40, 18)
            sameColor(row.color, e.openable ? "#1F2C44" : "transparent", "hover of row " + i)
            mouseClick(touch, 40, 18)
        }
        compare(calls, [["show_history_item", 0, 9]])
        compare(part("nameText", rows[1]).text, "<b>enviado</b>.pdf")
        compare(part("nameText", rows[1]).textFormat, Text.PlainText)
        // Fixed columns from the right: status 150, time 44, size 70.
        const w = rows[0].width
        fuzzyCompare(part("sizeText", rows[0]).x, w - 294, 1e-6)
        fuzzyCompare(part("timeText", rows[0]).x, w - 212, 1e-6)
        fuzzyCompare(part("statusText", rows[0]).x, w - 156, 1e-6)
        fuzzyCompare(part("nameText", rows[0]).width, w - 338, 1e-6)
    }

    // A file name too long for its row shows whole in a tip, under the
    // pointer or the keyboard's focus; a short one has none.
    function test_history_name_tip() {
        const longName = "VID_20240611_183322_aniversário da vovó com a família toda reunida no sítio.mp4"
        history([{ name: longName, has_path: true, record_id: 1 }, { name: "a.jpg", has_path: true, record_id: 2 }])
        const rows = historyRows()
        const tipOf = (row) => {
            for (let i = 0; i < row.data.length; ++i)
                if (row.data[i].shown !== undefined) return row.data[i]
            return null
        }
        verify(part("nameText", rows[0]).truncated, "the long name is cut")
        const tip = tipOf(rows[0])
        verify(tip !== null)
        compare(tip.text, longName)
        verify(!tip.shown)
        part("rowTouch", rows[0]).forceActiveFocus(Qt.TabFocusReason)
        verify(tip.shown, "shown with the keyboard's focus")
        part("rowTouch", rows[1]).forceActiveFocus(Qt.TabFocusReason)
        verify(!tip.shown)
        verify(!tipOf(rows[1]).shown, "a whole name has no tip")
    }

    // A failed file's line names the file first and the reason last: cut,
    // the name gives way and the reason stays; the whole line is its tip,
    // and the backup folder's tip is its whole path, not the shortened one.
    function test_cut_lines_keep_the_reason_and_tip_the_whole() {
        win.width = 880
        win.height = 600
        const reason = "o celular não tem espaço livre"
        MainWindow.transfer_detail_text = "Não enviado (Planilha de custos do projeto de reforma da casa de praia 2025.xlsx): "
            + reason
        MainWindow.backup_dir_text = "…/Cópias do Celular/Fotos e Vídeos da Família"
        MainWindow.backup_dir_path = "/home/maria/Imagens/Cópias do Celular/Fotos e Vídeos da Família"
        waitForRendering(win.contentItem)
        const detail = part("transferDetailText")
        verify(detail.truncated, "the line is cut at this size")
        metrics.font = detail.font
        metrics.elide = detail.elide
        metrics.elideWidth = detail.width
        metrics.text = detail.text
        verify(metrics.elidedText.endsWith(reason), metrics.elidedText)
        const tips = (item) => {
            for (let i = 0; i < item.data.length; ++i)
                if (item.data[i].cut !== undefined) return item.data[i]
            return null
        }
        const detailTip = tips(detail)
        compare(detailTip.text, MainWindow.transfer_detail_text)
        verify(detailTip.cut && detailTip.activeFocusOnTab)
        const backup = part("backupFolderName")
        verify(backup.truncated)
        const backupTip = part("backupFolderTip")
        compare(backupTip.text, MainWindow.backup_dir_path)
    }
    TextMetrics { id: metrics }

    // The row that a click names is the one it showed, also after the
    // list has moved under it.
    function test_history_click_follows_the_row() {
        const model = history([{ name: "a.jpg", has_path: true, record_id: 1 }])
        model.insert(0, { name: "a.jpg", size_text: "", status_text: "Salvo", time_text: "10:01",
                          has_path: true, incoming: true, ok: true, record_id: 2 })
        placed()
        const rows = historyRows()
        mouseClick(part("rowTouch", rows[1]), 40, 18)
        compare(calls, [["show_history_item", 1, 1]])
        // Return on the focused row is the same click.
        part("rowTouch", rows[1]).forceActiveFocus()
        keyClick(Qt.Key_Return)
        compare(calls, [["show_history_item", 1, 1], ["show_history_item", 1, 1]])
    }
}
