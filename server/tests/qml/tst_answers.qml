import QtQuick
import QtTest
import Torvi

// Each page shows the answer to its last click where the click was, whole,
// in amber for a failure and green for a success, and lets it go when the
// answer is gone.
TestCase {
    id: testCase
    name: "Answers"
    when: windowShown

    Component { id: mainComponent; Main {} }

    property var win: null

    readonly property var fields: ["files", "about", "system", "webcam", "monitor", "messages", "screen"]

    function clearAnswers() {
        for (const f of fields) {
            MainWindow[f + "_answer"] = ""
            MainWindow[f + "_answer_ok"] = false
        }
    }

    function init() {
        clearAnswers()
        MainWindow.webcam_state_text = "Desligada"
        MainWindow.selected_conversation = -1
        MainWindow.conversation_title = ""
        win = createTemporaryObject(mainComponent, null, { width: 880, height: 600 })
        win.show()
        waitForRendering(win.contentItem)
    }

    function cleanup() {
        clearAnswers()
        MainWindow.page = Pages.Home
        MainWindow.files_tab = Pages.OnPc
    }

    function settle() {
        wait(0)
        waitForRendering(win.contentItem)
    }

    function test_each_page_shows_its_answer_data() {
        return [
            { tag: "files, this PC", page: Pages.Files, tab: Pages.OnPc, field: "files", item: "filesAnswer",
              text: "Nenhum gerenciador de arquivos instalado para mostrar /home/u/Downloads/Torvi", ok: false },
            { tag: "files, phone", page: Pages.Files, tab: Pages.OnPhone, field: "files", item: "filesAnswer",
              text: "Baixar pedido ao celular: IMG_20240611_183322.jpg", ok: true },
            { tag: "about", page: Pages.About, field: "about", item: "aboutAnswer",
              text: "Nenhum programa abre arquivos .txt", ok: false },
            { tag: "system, records", page: Pages.System, field: "system", row: "recordsRow", item: "answerText",
              text: "Nenhum gerenciador de arquivos instalado para mostrar /home/u/.local/state/Torvi/registros",
              ok: false },
            { tag: "system, diagnostics", page: Pages.System, field: "system", row: "diagnosticsRow",
              item: "answerText", text: "Diagnóstico não salvo em /home/u/Desktop", ok: false },
            { tag: "webcam", page: Pages.Features, field: "webcam", card: "webcamCard", item: "status",
              text: "Falta o v4l2loopback: instale o pacote v4l2loopback-dkms", ok: false },
            { tag: "webcam installed", page: Pages.Features, field: "webcam", card: "webcamCard", item: "status",
              text: "Torvi Camera instalada", ok: true },
            { tag: "monitor", page: Pages.Features, field: "monitor", item: "monitorAnswer",
              text: "A tela recusou desligar: este desktop não oferece DPMS", ok: false },
            { tag: "messages", page: Pages.Messages, field: "messages", item: "messagesAnswer",
              text: "Dispensada só no PC: o celular não foi avisado", ok: false },
            { tag: "notification button", page: Pages.Messages, field: "messages", item: "messagesAnswer",
              text: "Botão enviado ao celular: Marcar como lido", ok: true },
            { tag: "phone screen asked", page: Pages.Features, field: "screen", card: "screenCard", item: "screenAnswer",
              text: "Pedido de tela enviado: confirme no celular", ok: true },
            { tag: "phone screen, no phone", page: Pages.Features, field: "screen", card: "screenCard",
              item: "screenAnswer", text: "Tela do celular: o celular não está conectado", ok: false },
            { tag: "system, script test", page: Pages.System, field: "system", row: "scriptRow", item: "answerText",
              text: "Aviso não enviado: celular desconectado", ok: false },
            { tag: "about, terminal program", page: Pages.About, field: "about", item: "aboutAnswer",
              text: "O programa de texto padrão (Vim) roda num terminal, que não abre daqui: o arquivo está em /usr/share/doc/torvi-server/THIRD-PARTY-NOTICES.txt",
              ok: false },
        ]
    }

    function test_each_page_shows_its_answer(data) {
        MainWindow.page = data.page
        MainWindow.files_tab = data.tab || 0
        settle()
        let scope = data.card ? findChild(win.contentItem, data.card) : win.contentItem
        if (data.row) {
            // The System page answers on the row whose button was clicked.
            findChild(win.contentItem, "SystemPage").answeredRow = data.row.replace("Row", "")
            scope = findChild(win.contentItem, data.row)
        }
        MainWindow[data.field + "_answer"] = data.text
        MainWindow[data.field + "_answer_ok"] = data.ok
        settle()
        const line = findChild(scope, data.item)
        verify(line !== null, data.item)
        verify(line.visible)
        compare(line.text, (data.ok ? "✓ " : "✗ ") + data.text)
        verify(Qt.colorEqual(line.color, data.ok ? Theme.green : Theme.amber), String(line.color))
        verify(!line.truncated, "whole")
        // Inside the window's width, on as many lines as it takes.
        const at = line.mapToItem(win.contentItem, 0, 0)
        verify(at.x >= 212 && at.x + line.width <= win.width, at.x + " + " + line.width)
        verify(line.height >= line.implicitHeight - 0.5, "all its lines")
        if (data.row) {
            // Only the row clicked shows it.
            for (const name of ["scriptRow", "recordsRow", "diagnosticsRow"]) {
                if (name === data.row) continue
                compare(findChild(findChild(win.contentItem, name), "answerText"), null, name)
            }
        }
        if (data.field === "files") {
            // The tab's body makes room for it below, and what was under
            // the pointer stays where it was.
            const body = findChild(win.contentItem, data.tab === Pages.OnPhone ? "PhoneBrowser" : "FilesPcTab")
            compare(body.y, 68)
            verify(body.y + body.height <= line.y, (body.y + body.height) + " over " + line.y)
        }

        // Gone with the answer: the line, or the webcam's own status again.
        MainWindow[data.field + "_answer"] = ""
        settle()
        if (data.field === "webcam") compare(findChild(scope, "status").text, "Desligada")
        else if (data.row) compare(findChild(scope, data.item), null)
        else verify(!findChild(win.contentItem, data.item).visible)
        if (data.field === "files")
            compare(findChild(win.contentItem, data.tab === Pages.OnPhone ? "PhoneBrowser" : "FilesPcTab").y, 68)
    }

    // One page's answer shows nowhere else.
    function test_an_answer_stays_on_its_page() {
        MainWindow.about_answer = "Nenhum programa abre arquivos .txt"
        for (const page of [Pages.Files, Pages.Features, Pages.Messages, Pages.System]) {
            MainWindow.page = page
            settle()
            for (const name of ["filesAnswer", "monitorAnswer", "messagesAnswer", "answerText"]) {
                const line = findChild(win.contentItem, name)
                verify(line === null || !line.visible || line.text.indexOf(".txt") < 0, name + " on page " + page)
            }
        }
    }

    // The buttons say which row is to show the page's answer: "Testar" its
    // script row, "Abrir" the records, "Salvar" the diagnostics.
    function test_a_click_names_its_row_data() {
        return [
            { tag: "Testar", button: "testButton", row: "script", state: { phone_present: true, streaming: true } },
            { tag: "Abrir", button: "recordsButton", row: "records" },
            { tag: "Salvar", button: "diagnosticsButton", row: "diagnostics" },
        ]
    }

    function test_a_click_names_its_row(data) {
        const state = data.state || {}
        for (const k in state) MainWindow[k] = state[k]
        MainWindow.page = Pages.System
        settle()
        const button = findChild(win.contentItem, data.button)
        verify(button !== null, data.button)
        const page = findChild(win.contentItem, "SystemPage")
        // The page scrolls: the button is brought into sight first.
        findChild(button, "touch").forceActiveFocus(Qt.TabFocusReason)
        settle()
        keyClick(Qt.Key_Return)
        compare(page.answeredRow, data.row)
        for (const k in state) MainWindow[k] = false
    }
}
