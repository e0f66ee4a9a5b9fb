import QtQuick
import QtTest
import Torvi

TestCase {
    id: testCase
    name: "Frame"
    when: windowShown

    Component { id: mainComponent; Main {} }

    // A stand-in badge of a chosen width.
    Component {
        id: wideMarker
        Item { implicitWidth: 40; implicitHeight: 18 }
    }
    Component {
        id: narrowMarker
        Item { implicitWidth: 10; implicitHeight: 18 }
    }

    // Measures text apart from the window: same font, same width, same wrap.
    Component {
        id: probeText
        Text {}
    }

    SignalSpy { id: toggleSpy; target: MainWindow; signalName: "toggle_server" }

    property var win: null

    function init() {
        MainWindow.page = 0
        MainWindow.server_on = true
        MainWindow.unread_count = 0
        MainWindow.transfer_count = 0
        MainWindow.update_version = ""
        MainWindow.pairing_code_text = ""
        MainWindow.redraw_toggle = false
        toggleSpy.clear()
        win = createTemporaryObject(mainComponent, null)
        win.show()
        waitForRendering(win.contentItem)
    }

    function part(name) {
        const item = findChild(win.contentItem, name)
        verify(item !== null, name)
        return item
    }

    function measure(font, width, wrap, text) {
        const t = createTemporaryObject(probeText, testCase, { font: font, text: text })
        if (wrap) {
            t.width = width
            t.wrapMode = Text.WordWrap
        }
        return t.implicitHeight
    }

    function color(x, y) {
        return grabImage(win.contentItem).pixel(x, y)
    }

    function sameColor(actual, expected, message) {
        const a = Qt.color(actual), e = Qt.color(expected)
        const t = 1.5 / 255
        verify(Math.abs(a.r - e.r) <= t && Math.abs(a.g - e.g) <= t && Math.abs(a.b - e.b) <= t,
               message + ": " + a + " is not " + e)
    }

    function test_font_is_pinned() {
        const label = part("entry0").children[1]
        compare(Qt.fontFamilies().indexOf("DejaVu Sans") >= 0, true)
        compare(label.font.family, "Segoe UI")
        verify(label.implicitWidth > 0)
    }

    function test_geometry_data() {
        return [
            { tag: "minimum", w: 880, h: 600, banner: false },
            { tag: "preferred", w: 960, h: 620, banner: false },
            { tag: "tall", w: 1000, h: 1200, banner: false },
            { tag: "minimum with banner", w: 880, h: 600, banner: true },
            { tag: "tall with banner", w: 1000, h: 1200, banner: true },
        ]
    }

    function test_geometry(data) {
        win.width = data.w
        win.height = data.h
        tryCompare(win.contentItem, "width", data.w)
        tryCompare(win.contentItem, "height", data.h)
        MainWindow.update_version = data.banner ? "2.25.0" : ""
        const W = data.w, H = data.h

        const sidebar = part("sidebar"), area = part("pageArea")
        compare([sidebar.x, sidebar.width, sidebar.height], [0, 212, H])
        compare([area.x, area.y, area.width, area.height], [212, 0, W - 212, H])
        compare(MainWindow.page_area_width, W - 212)

        const brand = part("brandRow"), logo = part("logo"), column = part("brandColumn")
        compare([brand.x, brand.y, brand.width, brand.height], [12, 18, 188, 52])
        compare([logo.x, logo.y, logo.width, logo.height], [8, 2, 30, 30])
        compare([column.x, column.y, column.width, column.height], [48, 0, 140, 36])
        const word = part("brandWord"), sub = part("brandSubtitle")
        const h1 = measure(word.font, 0, false, "TORVI"), h2 = measure(sub.font, 0, false, "SERVER")
        compare(word.y, (36 - h1 - h2) / 2)
        compare(sub.y, word.y + h1)

        for (let k = 0; k < 7; ++k) {
            const entry = part("entry" + k)
            compare([entry.x, entry.y, entry.width, entry.height], [12, 74 + 46 * k, 188, 42], "entry " + k)
            const box = findChild(entry, "iconBox"), icon = findChild(entry, "icon"), label = findChild(entry, "label")
            compare([box.x, box.width, box.height, icon.y, icon.width, icon.height], [12, 20, 42, 11, 20, 20])
            compare([label.x, label.width, label.height], [44, 134, 42])
        }

        const label = part("serverLabel"), note = part("cardNote")
        // The state wraps in the room up to the switch rather than being cut.
        const rowH = Math.max(22, measure(label.font, 101, true, label.text))
        const noteH = measure(note.font, 164, true, note.text)
        const C = 12 + rowH + 6 + noteH + 12
        const card = part("footerCard"), row = part("serverRow")
        compare([card.x, card.y, card.width, card.height], [12, H - 40 - C, 188, C])
        compare([row.x, row.y, row.width, row.height], [12, 12, 164, rowH])
        compare([note.x, note.y, note.width, note.height], [12, 12 + rowH + 6, 164, noteH])
        compare([part("dotHolder").x, part("dotHolder").width], [0, 9])
        compare([label.x, label.width, label.height], [17, 101, rowH])
        compare([part("switchHolder").x, part("switchHolder").width], [126, 38])
        compare(part("statusDot").y, (rowH - 9) / 2)
        compare(part("serverSwitch").y, (rowH - 22) / 2)

        const line = part("statusLine")
        compare([line.x, line.y, line.width, line.height], [12, H - 36, 188, 22])

        const spacer = part("spacer"), banner = part("updateBanner")
        compare(spacer.y, 396)
        compare(spacer.height, H - (data.banner ? 490 : 440) - C)
        compare(banner.active, data.banner)
        if (data.banner)
            compare([banner.x, banner.y, banner.width, banner.height], [12, H - 90 - C, 188, 46])
    }

    // The limits go to the native window, whose resizing keeps them; the
    // offscreen platform has no one resizing, so only the limits are read.
    function test_size_limits() {
        compare([win.width, win.height], [960, 620])
        compare([win.minimumWidth, win.minimumHeight], [880, 600])
        verify(win.maximumWidth > 100000 && win.maximumHeight > 100000, "no maximum")
    }

    function test_badges_data() {
        return [
            { tag: "messages 3", unread: 3, transfers: 0, shown: [1] },
            { tag: "files 3", unread: 0, transfers: 3, shown: [2] },
            { tag: "both", unread: 3, transfers: 3, shown: [1, 2] },
            { tag: "none", unread: 0, transfers: 0, shown: [] },
        ]
    }

    function test_badges(data) {
        win.entryMarker = wideMarker
        MainWindow.unread_count = 3
        MainWindow.transfer_count = 3
        MainWindow.unread_count = data.unread
        MainWindow.transfer_count = data.transfers
        for (let k = 0; k < 7; ++k) {
            const entry = part("entry" + k)
            const badge = findChild(entry, "badge"), label = findChild(entry, "label")
            const shown = data.shown.indexOf(k) >= 0
            compare(badge.active, shown, "entry " + k)
            compare(badge.item !== null, shown, "entry " + k)
            compare(label.width, shown ? 122 - 40 : 134, "entry " + k)
            if (shown) compare([badge.x, badge.width, badge.height], [178 - 40, 40, 42])
        }
    }

    function test_badge_is_at_least_22_wide() {
        win.entryMarker = narrowMarker
        MainWindow.unread_count = 1
        const entry = part("entry1")
        compare(findChild(entry, "badge").x, 156)
        compare(findChild(entry, "label").width, 100)
    }

    function test_banner_and_dialog_follow_their_texts() {
        compare(part("updateBanner").active, false)
        MainWindow.update_version = "2.25.0"
        compare(part("updateBanner").active, true)
        MainWindow.update_version = ""
        compare(part("updateBanner").active, false)

        const dialog = part("pairDialog")
        compare(dialog.active, false)
        MainWindow.pairing_code_text = "012 345"
        compare(dialog.active, true)
        // Last of the window's own items; the tooltips' overlay is Qt's, above all.
        const own = Array.from(win.contentItem.children).filter(c => String(c).indexOf("QQuickOverlay") !== 0)
        compare(own[own.length - 1], dialog)
        MainWindow.pairing_code_text = ""
        compare(dialog.active, false)
    }

    readonly property var pageNames: ["HomePage", "FilesPage", "PhonePage", "FeaturesPage",
                                      "SystemPage", "MessagesPage", "AboutPage"]

    function activePages() {
        const pages = []
        for (let k = 0; k < 7; ++k) {
            const loader = part("page" + k)
            if (loader.active) pages.push(pageNames.indexOf(loader.item.objectName))
        }
        return pages
    }

    function selectedEntries() {
        const selected = []
        for (let k = 0; k < 7; ++k)
            if (part("entry" + k).selected) selected.push(k)
        return selected
    }

    function test_page_values_data() {
        return [
            { tag: "home", page: 0, pages: [0], entries: [0] },
            { tag: "files", page: 1, pages: [1], entries: [2] },
            { tag: "phone", page: 2, pages: [2], entries: [3] },
            { tag: "features", page: 3, pages: [3], entries: [4] },
            { tag: "system", page: 4, pages: [4], entries: [5] },
            { tag: "messages", page: 5, pages: [5], entries: [1] },
            { tag: "about", page: 6, pages: [6], entries: [6] },
            { tag: "7", page: 7, pages: [], entries: [] },
            { tag: "-1", page: -1, pages: [], entries: [] },
        ]
    }

    function test_page_values(data) {
        MainWindow.page = data.page
        compare(activePages(), data.pages)
        compare(selectedEntries(), data.entries)
    }

    function test_entry_clicks_data() {
        return [
            { tag: "Início", entry: 0, page: 0 }, { tag: "Mensagens", entry: 1, page: 5 },
            { tag: "Arquivos", entry: 2, page: 1 }, { tag: "Celular", entry: 3, page: 2 },
            { tag: "Recursos", entry: 4, page: 3 }, { tag: "Sistema", entry: 5, page: 4 },
            { tag: "Sobre", entry: 6, page: 6 },
        ]
    }

    function test_entry_clicks(data) {
        MainWindow.page = 7
        mouseClick(part("entry" + data.entry))
        compare(MainWindow.page, data.page)
    }

    function test_page_built_fresh_at_each_switch() {
        const loader = part("page2")
        const built = createTemporaryObject(spyComponent, testCase, { target: loader, signalName: "loaded" })
        MainWindow.page = 2
        compare(built.count, 1)
        let page = loader.item
        let gone = 0
        const watch = Qt.createQmlObject("import QtQml; QtObject { signal gone(); Component.onDestruction: gone() }", page)
        watch.gone.connect(() => ++gone)
        page.objectName = "visited"
        MainWindow.page = 2
        compare(built.count, 1)
        compare(loader.item, page)

        MainWindow.page = 7
        compare(loader.item, null)
        tryVerify(() => gone === 1, 1000, "the page left is released")
        MainWindow.page = 2
        compare(built.count, 2)
        verify(loader.item.objectName !== "visited")
    }
    Component { id: spyComponent; SignalSpy {} }

    function test_server_switch() {
        const sw = part("serverSwitch"), knob = findChild(sw, "knob"), track = findChild(sw, "track")
        compare([sw.checked, knob.x], [true, 19])
        MainWindow.server_on = false
        compare(sw.checked, false)
        tryCompare(knob, "x", 3)
        MainWindow.server_on = true
        tryCompare(knob, "x", 19)

        mouseClick(sw)
        compare(toggleSpy.count, 1)
        compare(sw.checked, false)
        compare(knob.x, 19, "the knob glides")
        compare(Qt.color(knob.color), Qt.color("#C9D3E5"))
        tryCompare(knob, "x", 3)
        tryCompare(track, "color", Qt.color("#33415C"))

        // The click ended the binding: the server's state no longer moves it,
        // while the dot and the label still follow.
        MainWindow.server_on = false
        MainWindow.server_on = true
        compare(sw.checked, false)
        compare(part("serverLabel").text, "Servidor ligado")
        MainWindow.server_on = false
        compare(part("serverLabel").text, "Servidor desligado")

        mouseClick(sw)
        mouseClick(sw)
        compare(toggleSpy.count, 3)
        compare(sw.checked, false)
    }

    function test_pixels() {
        sameColor(color(182, 95), "#113446", "selected entry")
        sameColor(color(182, 74 + 46 * 3 + 21), "#0E1526", "entry at rest")
        mouseMove(part("entry3"), 170, 21)
        tryVerify(() => Qt.colorEqual(color(182, 74 + 46 * 3 + 21), "#162033"), 1000, "hovered entry")
        const label = findChild(part("entry3"), "label"), icon = findChild(part("entry3"), "icon")
        compare(Qt.color(label.color), Qt.color("#E8EEF8"))
        compare(Qt.color(icon.color), Qt.color("#9FB0C9"))

        const dot = part("statusDot").mapToItem(win.contentItem, 4.5, 4.5)
        sameColor(color(dot.x, dot.y), "#6FD49B", "dot on")
        MainWindow.server_on = false
        waitForRendering(win.contentItem)
        sameColor(color(dot.x, dot.y), "#6F7C96", "dot off")

        // Between the Home page's connection card and its cards row.
        sameColor(color(500, 161), "#0B111E", "background")
        MainWindow.redraw_toggle = true
        waitForRendering(win.contentItem)
        sameColor(color(500, 161), "#0B111F", "background redrawn")
        MainWindow.redraw_toggle = false
        waitForRendering(win.contentItem)
        sameColor(color(500, 161), "#0B111E", "background back")
    }

    function test_languages_data() {
        return [
            { tag: "fr", code: "fr", entries: ["Accueil", "Messages", "Fichiers", "Téléphone", "Fonctions", "Système", "À propos"],
              on: "Serveur actif", note: "Fermer la fenêtre laisse Torvi dans la zone de notification" },
            { tag: "es", code: "es", entries: ["Inicio", "Mensajes", "Archivos", "Celular", "Funciones", "Sistema", "Acerca de"],
              on: "Servidor activo", note: "Cerrar la ventana deja Torvi en la bandeja del sistema" },
            { tag: "en", code: "en", entries: ["Home", "Messages", "Files", "Phone", "Features", "System", "About"],
              on: "Server on", note: "Closing the window keeps Torvi in the tray" },
            { tag: "pt", code: "pt", entries: ["Início", "Mensagens", "Arquivos", "Celular", "Recursos", "Sistema", "Sobre"],
              on: "Servidor ligado", note: "Fechar a janela deixa o Torvi na bandeja" },
        ]
    }

    function test_languages(data) {
        MainWindow.page = 3
        TestLanguage.set(data.code)
        const labels = []
        for (let k = 0; k < 7; ++k) labels.push(findChild(part("entry" + k), "label").text)
        compare(labels, data.entries)
        compare(part("serverLabel").text, data.on)
        compare(part("cardNote").text, data.note)
        compare(selectedEntries(), [4])
        TestLanguage.set("pt")
    }
}
