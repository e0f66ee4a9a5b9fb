import QtQuick
import QtTest
import Torvi

// The Files page's "No celular" tab, in the window.
TestCase {
    id: testCase
    name: "FilesPhoneBrowser"
    when: windowShown

    Component { id: mainComponent; Main {} }
    Component { id: listModel; ListModel {} }

    property var win: null
    property var calls: []

    readonly property var defaults: ({
        page: 1, files_tab: 1, phone_folder_path: "", phone_folder_loading: false,
        phone_folder_failed: false, phone_folder_summary: "", phone_folder_revision: 0,
        last_download_text: "", last_download_ok: true, phone_present: true
    })

    Connections {
        target: MainWindow
        function onPhone_folder_up() { testCase.record(["phone_folder_up"]) }
        function onReload_phone_folder() { testCase.record(["reload_phone_folder"]) }
        function onOpen_phone_entry(index, name, revision) { testCase.record(["open_phone_entry", index, name, revision]) }
        function onFetch_phone_file(index, open, name, revision) {
            testCase.record(["fetch_phone_file", index, open, name, revision])
        }
    }
    function record(call) { calls = calls.concat([call]) }

    function reset() {
        for (const name in defaults) MainWindow[name] = defaults[name]
        MainWindow.phone_folder_rows = null
    }
    function init() {
        reset()
        win = createTemporaryObject(mainComponent, null)
        win.show()
        waitForRendering(win.contentItem)
        calls = []
    }
    function cleanup() {
        TestLanguage.set("pt")
        reset()
        MainWindow.page = 0
        MainWindow.files_tab = 0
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
    function hover(item, x, y) {
        const pt = item.mapToItem(win.contentItem, x, y)
        mouseMove(win.contentItem, pt.x, Math.max(0, pt.y - 30))
        wait(20)
        mouseMove(win.contentItem, pt.x, pt.y)
        tryVerify(() => item.containsMouse, 1000, "pointer over " + item.objectName)
    }
    function click(button) {
        const touch = findChild(button, "face").children[1]
        hover(touch, 10, 10)
        mouseClick(touch, 10, 10)
    }

    function test_states_data() {
        return [
            { tag: "at the top", path: "", loading: false, failed: false, summary: "Pasta vazia",
              up: false, reload: true, line: "Armazenamento interno", colour: "#8A96AE" },
            { tag: "sub-folder", path: "DCIM/Camera", loading: false, failed: false, summary: "1 pasta · 3 arquivos",
              up: true, reload: true, line: "Armazenamento interno / DCIM/Camera", colour: "#8A96AE" },
            { tag: "loading", path: "DCIM", loading: true, failed: false, summary: "Carregando…",
              up: false, reload: false, line: "Armazenamento interno / DCIM", colour: "#8A96AE" },
            // With no phone there is nothing to reload.
            { tag: "no phone", path: "DCIM", loading: false, failed: true, summary: "Celular desconectado",
              up: true, reload: false, line: "Armazenamento interno / DCIM", colour: "#FF8A80", phone: false },
            { tag: "error", path: "DCIM", loading: false, failed: true, summary: "O celular não respondeu",
              up: true, reload: true, line: "Armazenamento interno / DCIM", colour: "#FF8A80" },
            { tag: "no summary yet", path: "", loading: false, failed: false, summary: "",
              up: false, reload: true, line: "Armazenamento interno" },
            { tag: "a path is data", path: "a {} b/$&", loading: false, failed: false, summary: "",
              up: true, reload: true, line: "Armazenamento interno / a {} b/$&" },
            // A phone that names its folders from the file system's root.
            { tag: "storage root", path: "/storage/emulated/0", loading: false, failed: false, summary: "",
              up: false, reload: true, line: "Armazenamento interno" },
            { tag: "under the storage root", path: "/storage/emulated/0/DCIM/", loading: false, failed: false,
              summary: "", up: true, reload: true, line: "Armazenamento interno / DCIM" },
            { tag: "sdcard", path: "/sdcard/Download", loading: false, failed: false, summary: "",
              up: true, reload: true, line: "Armazenamento interno / Download" },
            { tag: "leading slash", path: "/", loading: false, failed: false, summary: "",
              up: false, reload: true, line: "Armazenamento interno" },
        ]
    }

    function test_states(data) {
        MainWindow.phone_folder_path = data.path
        MainWindow.phone_folder_loading = data.loading
        MainWindow.phone_folder_failed = data.failed
        MainWindow.phone_folder_summary = data.summary
        MainWindow.phone_present = data.phone ?? true
        const up = part("upButton"), reload = part("reloadButton")
        compare([up.enabled, reload.enabled], [data.up, data.reload])
        compare(part("face", up).opacity, data.up ? 1 : 0.45)
        compare(part("face", reload).opacity, data.reload ? 1 : 0.45)
        compare(part("pathText").text, data.line)
        compare(loaded("FolderSummaryLine"), data.summary !== "")
        const listing = part("phoneListing")
        if (data.summary === "") {
            compare(listing.y, 14 + 38 + 8)
            return
        }
        const summary = part("summaryText")
        compare(summary.text, data.summary)
        compare(Qt.color(summary.color).toString(), Qt.color(data.colour).toString())
        compare(listing.y, 14 + 38 + 8 + summary.implicitHeight + 8)

        // Disabled buttons still show the hover colour but call nothing.
        click(up)
        click(reload)
        const want = []
        if (data.up) want.push(["phone_folder_up"])
        if (data.reload) want.push(["reload_phone_folder"])
        compare(calls, want)
    }

    // The enabled state counts at the moment of the click.
    function test_gating_is_read_at_click_time() {
        MainWindow.phone_folder_path = "DCIM"
        MainWindow.phone_folder_loading = true
        click(part("reloadButton"))
        click(part("upButton"))
        compare(calls, [])
        MainWindow.phone_folder_loading = false
        click(part("reloadButton"))
        click(part("upButton"))
        compare(calls, [["reload_phone_folder"], ["phone_folder_up"]])
    }

    function rows() {
        const list = part("PhoneEntryList")
        const out = []
        for (let i = 0; i < list.children.length; ++i)
            if (list.children[i].objectName === "PhoneEntryRow") out.push(list.children[i])
        return out.sort((a, b) => a.y - b.y)
    }

    function test_rows_name_their_entry_and_listing() {
        const model = createTemporaryObject(listModel, testCase)
        model.append({ name: "Camera", size_text: "", date_text: "01/02/2024", is_dir: true })
        model.append({ name: "<b>x</b>.jpg", size_text: "2,4 MB", date_text: "", is_dir: false })
        MainWindow.phone_folder_rows = model
        MainWindow.phone_folder_revision = 41
        wait(0)
        const r = rows()
        compare(r.length, 2)
        compare([r[0].y, r[1].y, r[1].height], [0, 38, 38])
        compare(part("nameText", r[1]).text, "<b>x</b>.jpg")
        compare(part("nameText", r[1]).textFormat, Text.PlainText)
        compare(part("rowTouch", r[0]).cursorShape, Qt.PointingHandCursor)
        compare(part("rowTouch", r[1]).cursorShape, Qt.ArrowCursor)
        compare(findChild(r[0], "PhoneFileActions").item, null)
        verify(findChild(r[0], "PhoneFolderSpacer").item !== null)

        // The folder opens; a click on a file row outside its buttons does nothing.
        hover(part("rowTouch", r[0]), 60, 19)
        mouseClick(part("rowTouch", r[0]), 60, 19)
        hover(part("rowTouch", r[1]), 60, 19)
        mouseClick(part("rowTouch", r[1]), 60, 19)
        hover(part("openTouch", r[1]), 5, 5)
        mouseClick(part("openTouch", r[1]), 5, 5)
        hover(part("downloadTouch", r[1]), 5, 5)
        mouseClick(part("downloadTouch", r[1]), 5, 5)
        compare(calls, [["open_phone_entry", 0, "Camera", 41], ["fetch_phone_file", 1, true, "<b>x</b>.jpg", 41],
                        ["fetch_phone_file", 1, false, "<b>x</b>.jpg", 41]])

        // Columns from the right: actions 150 at W − 156, date 92, size 74.
        const w = r[1].width
        compare(part("sizeText", r[1]).x, w - 346)
        compare(part("dateText", r[1]).x, w - 260)
        compare(findChild(r[1], "PhoneFileActions").x, w - 156)
    }

    // A long folder has every row in place, but only those around the view
    // carry their texts and buttons; scrolling builds the ones it reaches.
    function test_long_listing_builds_rows_near_the_view() {
        const model = createTemporaryObject(listModel, testCase)
        for (let i = 0; i < 2000; ++i)
            model.append({ name: "IMG_" + i + ".jpg", size_text: "2,4 MB", date_text: "", is_dir: i % 5 === 0 })
        MainWindow.phone_folder_rows = model
        wait(0)
        const r = rows()
        compare(r.length, 2000)
        compare([r[1999].y, r[1999].name], [38 * 1999, "IMG_1999.jpg"])
        const listing = part("phoneListing")
        compare(listing.contentHeight, 38 * 2000)
        const built = () => r.filter(row => findChild(row, "PhoneEntryBody").item !== null).map(row => row.index)
        const shown = Math.ceil(listing.height / 38)
        let b = built()
        compare(b[0], 0)
        verify(b[b.length - 1] >= shown && b.length < 3 * shown + 16, "built " + b.length + " of 2000")

        listing.contentY = 38 * 2000 - listing.height
        wait(0)
        b = built()
        compare(b[b.length - 1], 1999)
        verify(b[0] <= 2000 - 2 * shown && b.length < 3 * shown + 16, "built " + b.length + " of 2000")
        compare(part("nameText", r[1999]).text, "IMG_1999.jpg")
        hover(part("downloadTouch", r[1999]), 5, 5)
        mouseClick(part("downloadTouch", r[1999]), 5, 5)
        compare(calls, [["fetch_phone_file", 1999, false, "IMG_1999.jpg", 0]])
        compare(findChild(r[0], "PhoneEntryBody").item, null)
    }

    // Both faces stay whole inside their 150 px, in every language.
    function test_actions_fit_their_box_data() {
        return [{ tag: "pt", code: "pt" }, { tag: "en", code: "en" }, { tag: "es", code: "es" }, { tag: "fr", code: "fr" }]
    }

    function test_actions_fit_their_box(data) {
        TestLanguage.set(data.code)
        const model = createTemporaryObject(listModel, testCase)
        model.append({ name: "a.jpg", size_text: "1 KB", date_text: "", is_dir: false })
        MainWindow.phone_folder_rows = model
        wait(0)
        const row = rows()[0]
        const open = part("openFace", row), down = part("downloadFace", row)
        verify(open.x >= 0)
        fuzzyCompare(down.x, open.x + open.width + 6, 1e-6)
        verify(down.x + down.width <= 150 + 1e-6, "ends inside the box: " + (down.x + down.width))
        const openLabel = part("openLabel", row), downLabel = part("downloadLabel", row)
        verify(openLabel.x >= 0 && openLabel.x + openLabel.width <= open.width, "open label inside its face")
        const box = downLabel.parent
        verify(box.x >= 0 && box.x + box.width <= down.width, "download content inside its face")
        // Where they fit, the labels are whole and the arrow is shown.
        if (data.code === "pt") {
            compare(openLabel.width, openLabel.implicitWidth)
            compare(downLabel.width, downLabel.implicitWidth)
            verify(part("downloadIcon", row).visible)
        }
    }
    // On a lit row each face stays a shade away from the row's colour, with
    // the pointer on the row and on the face itself.
    function test_buttons_stand_out_on_a_hovered_row() {
        const model = createTemporaryObject(listModel, testCase)
        model.append({ name: "a.jpg", size_text: "2 KB", date_text: "", is_dir: false })
        MainWindow.phone_folder_rows = model
        wait(0)
        const row = rows()[0]
        const body = part("PhoneEntryBody", row).item
        const faces = [part("openFace", row), part("downloadFace", row)]
        const apart = (face) => !Qt.colorEqual(face.color, body.color)
        hover(part("rowTouch", row), 60, 19)
        verify(Qt.colorEqual(body.color, "#1F2C44"), "the row is lit")
        for (const face of faces) tryVerify(() => apart(face), 1000, face.objectName + " on the lit row")
        for (const [face, touch] of [[faces[0], "openTouch"], [faces[1], "downloadTouch"]]) {
            hover(part(touch, row), 5, 5)
            // The 90 ms fade runs out before the colours are read.
            wait(150)
            verify(apart(face), face.objectName + " hovered: " + face.color + " on " + body.color)
        }
    }

    // The tab says how the last download ended, under the list, which keeps
    // its rows where they were.
    function test_last_download_line_data() {
        return [
            { tag: "none", text: "", ok: true, line: null },
            { tag: "saved", text: "Último recebido: a.jpg · Salvo · 10:02", ok: true,
              line: "✓ Último recebido: a.jpg · Salvo · 10:02", colour: "#6FD49B" },
            { tag: "failed", text: "Último recebido: <b>a</b>.jpg · Conexão perdida · 10:03", ok: false,
              line: "✗ Último recebido: <b>a</b>.jpg · Conexão perdida · 10:03", colour: "#FF8A80" },
        ]
    }

    function test_last_download_line(data) {
        MainWindow.phone_folder_summary = "1 pasta · 3 arquivos"
        MainWindow.last_download_text = data.text
        MainWindow.last_download_ok = data.ok
        const summary = part("summaryText")
        const listing = part("phoneListing")
        compare(listing.y, 14 + 38 + 8 + summary.implicitHeight + 8)
        compare(loaded("LastDownloadLine"), data.line !== null)
        if (data.line === null) return
        const line = part("lastDownloadText")
        compare(line.text, data.line)
        compare(line.textFormat, Text.PlainText)
        verify(Qt.colorEqual(line.color, data.colour))
        const at = part("LastDownloadLine")
        compare(listing.y + listing.height + 8, at.y)
        compare(at.y + line.implicitHeight, listing.parent.height - 6)
    }
}

