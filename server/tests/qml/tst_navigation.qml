import QtQuick
import QtTest
import Torvi

// The sidebar's count markers and the update banner, in the window.
TestCase {
    id: testCase
    name: "Navigation"
    when: windowShown

    Component { id: mainComponent; Main {} }
    Component { id: probeText; Text {} }

    property var win: null

    function reset() {
        MainWindow.page = 0
        MainWindow.unread_count = 0
        MainWindow.transfer_count = 0
        MainWindow.update_version = ""
        MainWindow.update_downloading = false
        MainWindow.update_progress = 0
    }

    function init() {
        reset()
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

    function textWidth(font, text) {
        return createTemporaryObject(probeText, testCase, { font: font, text: text }).implicitWidth
    }

    function test_marker_data() {
        return [
            { tag: "1 on Mensagens", entry: 1, prop: "unread_count", count: 1, text: "1" },
            { tag: "40 on Mensagens", entry: 1, prop: "unread_count", count: 40, text: "40" },
            { tag: "1000 on Arquivos", entry: 2, prop: "transfer_count", count: 1000, text: "1000" },
        ]
    }

    function test_marker(data) {
        MainWindow[data.prop] = data.count
        const entry = part(win.contentItem, "entry" + data.entry)
        const marker = part(entry, "badge").item
        const pill = part(marker, "pill"), label = part(marker, "count")
        compare(label.text, data.text)
        compare([label.font.pixelSize, label.font.weight, Qt.color(label.color)], [11, Font.Bold, Qt.color("#C9D3E5")])
        const w = Math.max(22, Math.ceil(textWidth(label.font, data.text)))
        compare(marker.width, w)
        // Right edge 10 px inside the 188 px row, 12 px after the label.
        compare(part(entry, "badge").x + w, 178)
        compare(part(entry, "label").width, 122 - w)
        compare([pill.x, pill.y, pill.width, pill.height, pill.radius], [0, 12, w, 18, 9])
        compare(Qt.color(pill.color), Qt.color("#1F2C44"))
        compare(label.x, (w - label.implicitWidth) / 2)
        compare(label.y, (18 - label.implicitHeight) / 2)
        compare(label.Accessible.name, data.text)
        if (data.count === 1000) verify(w > 22, "four digits widen the pill")
    }

    function test_marker_follows_its_count() {
        MainWindow.unread_count = 3
        const badge = part(part(win.contentItem, "entry1"), "badge")
        compare(part(badge.item, "count").text, "3")
        MainWindow.unread_count = 12
        compare(part(badge.item, "count").text, "12")
        MainWindow.unread_count = 0
        compare(badge.item, null)
    }

    function test_banner_texts_data() {
        const pt = { idle: "Nova versão · ver", down: "Baixando {}%" }
        const en = { idle: "New version · see", down: "Downloading {}%" }
        const es = { idle: "Nueva versión · ver", down: "Descargando {}%" }
        const fr = { idle: "Nouvelle version · voir", down: "Téléchargement {} %" }
        const rows = []
        for (const [code, t] of [["pt", pt], ["en", en], ["es", es], ["fr", fr]]) {
            rows.push({ tag: code + " idle", code: code, downloading: false, progress: 0.3, text: t.idle })
            for (const [p, n] of [[0, 0], [0.456, 46], [0.5, 50], [0.995, 100], [1, 100]])
                rows.push({ tag: code + " " + p, code: code, downloading: true, progress: p, text: t.down.replace("{}", n) })
        }
        return rows
    }

    function test_banner_texts(data) {
        TestLanguage.set(data.code)
        MainWindow.update_version = "2.25.0"
        MainWindow.update_downloading = data.downloading
        MainWindow.update_progress = data.progress
        const banner = part(win.contentItem, "updateBanner").item
        compare(part(banner, "title").text, "Torvi 2.25.0")
        compare(part(banner, "subtitle").text, data.text)
    }

    function test_banner_look_and_click() {
        MainWindow.update_version = "2.25.0.1234567890.long-build-name"
        MainWindow.update_downloading = true
        MainWindow.page = 2
        const banner = part(win.contentItem, "updateBanner").item
        const title = part(banner, "title"), subtitle = part(banner, "subtitle")
        compare([banner.width, banner.height, banner.radius], [188, 46, 14])
        compare(title.truncated, true, "a long version is elided")
        compare(title.y, (46 - title.implicitHeight - subtitle.implicitHeight) / 2)
        compare(subtitle.y, title.y + title.implicitHeight)
        compare([part(banner, "icon").x, part(banner, "icon").y, part(banner, "textColumn").x], [0, 14, 40])
        compare(Qt.color(banner.color), Qt.color("#2922D3EE"))
        mouseMove(banner, 100, 20)
        compare(Qt.color(banner.color), Qt.color("#4022D3EE"))
        mouseMove(win.contentItem, 600, 300)
        compare(Qt.color(banner.color), Qt.color("#2922D3EE"))

        const runs = createTemporaryObject(spy, testCase, { target: MainWindow, signalName: "run_update" })
        mouseClick(banner)
        compare(MainWindow.page, 4)
        compare(runs.count, 0, "the click starts nothing")
        compare(part(win.contentItem, "updateBanner").item, banner)
    }
    Component { id: spy; SignalSpy {} }

    function test_download_flag_alone_shows_no_banner() {
        MainWindow.update_downloading = true
        compare(part(win.contentItem, "updateBanner").item, null)
    }
}
