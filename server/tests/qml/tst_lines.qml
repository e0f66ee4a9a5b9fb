import QtQuick
import QtTest
import Torvi

WidgetTestCase {
    name: "Lines"

    QtObject {
        id: fakeRoot
        property bool setting: false
    }

    Component { id: statusLine; StatusLine { width: 300; height: 60; icon: "M3 7 H21 V19 H3 Z"; icon_color: "#F5C26B" } }
    Component { id: statBlock; StatBlock { width: 120 } }
    Component {
        id: switchRow
        SwitchRow {
            property var calls: []
            width: 400
            title: "Exigir pareamento"
            onToggled: (on) => calls.push([on, checked])
        }
    }
    Component {
        id: boundRow
        SwitchRow {
            width: 400
            title: "Área de transferência"
            Binding on checked { value: fakeRoot.setting }
        }
    }
    Component { id: plain; Text { textFormat: Text.PlainText } }

    function lineHeight(props) { return createTemporaryObject(plain, ground, props).implicitHeight }
    function titleHeight13() { return lineHeight({ text: "X", "font.pixelSize": 13, "font.bold": true }) }
    function detailHeight() { return lineHeight({ text: "X", "font.pointSize": 11.5 * 0.75 }) }
    function at(item, root) { return item.mapToItem(root, 0, 0) }

    function init() { fakeRoot.setting = false }

    // StatusLine ------------------------------------------------------------

    function test_status_line_stack_data() {
        return [
            { tag: "no task", progress: -1, bar: false },
            { tag: "empty bar", progress: 0, bar: true },
            { tag: "full bar", progress: 1, bar: true },
            { tag: "beyond full", progress: 1.5, bar: true },
        ]
    }

    // The tile is centred; title, bar and detail are stacked 2 apart and
    // centred as a group, so the bar adds 5 px.
    function test_status_line_stack(data) {
        const l = createTemporaryObject(statusLine, ground, { title: "Arquivos", detail: "Nada em andamento", progress: data.progress })
        const t = titleHeight13(), d = detailHeight()
        const stack = t + 2 + d + (data.bar ? 5 : 0)
        const title = findChild(l, "title"), detail = findChild(l, "detail"), tile = findChild(l, "tile")
        compare(at(tile, l).x, 0)
        compare(at(tile, l).y, 16)
        compare(tile.width, 28)
        compare(at(title, l).x, 38)
        compare(title.width, 262)
        compare(at(title, l).y, (60 - stack) / 2)
        compare(at(detail, l).y, (60 - stack) / 2 + stack - d)
        const bar = findChild(l, "barCell").item
        compare(bar !== null, data.bar)
        if (data.bar) {
            compare(bar.height, 3)
            compare(bar.width, 262)
            compare(at(bar, l).y, at(title, l).y + t + 2)
            const expectFull = data.progress >= 1
            const p = at(bar, l)
            tryVerify(() => Qt.colorEqual(pixel(grab(l), p.x + 260, p.y + 1), expectFull ? "#22D3EE" : "#33415C"))
        }
    }

    function test_status_line_bar_goes_at_once() {
        const l = createTemporaryObject(statusLine, ground, { title: "Arquivos", detail: "foto.jpg", progress: 0.8 })
        const detail = findChild(l, "detail")
        const withBar = at(detail, l).y
        l.progress = -1
        compare(findChild(l, "barCell").item, null)
        compare(at(detail, l).y, withBar - 2.5)
    }

    function test_status_line_long_title_elides() {
        const l = createTemporaryObject(statusLine, ground, { width: 120, title: "Som do PC no celular com um nome bem longo" })
        verify(findChild(l, "title").truncated)
        compare(findChild(l, "tile").width, 28)
    }

    // StatBlock -------------------------------------------------------------

    function test_stat_block_bar_data() {
        return [
            { tag: "unknown", fraction: -1, opacity: 0.35, color: "#33415C" },
            { tag: "zero", fraction: 0, opacity: 1, color: "#33415C" },
            { tag: "beyond full", fraction: 1.5, opacity: 1, color: "#6FD49B" },
        ]
    }

    function test_stat_block_bar(data) {
        const b = createTemporaryObject(statBlock, ground, { label: "BATERIA", value_text: "82%", fraction: data.fraction, bar_color: "#6FD49B" })
        compare(findChild(b, "barGroup").opacity, data.opacity)
        const bar = findChild(b, "bar")
        compare(bar.height, 6)
        const p = at(bar, b)
        tryVerify(() => {
            const c = pixel(grab(b), p.x + 118, p.y + 3)
            const e = Qt.color(data.color)
            // Seen through the group's opacity over the dark ground.
            return Math.abs(c.r - (e.r * data.opacity + 0.043 * (1 - data.opacity))) < 0.03
        })
    }

    function test_stat_block_elides() {
        const b = createTemporaryObject(statBlock, ground, { width: 60, label: "ARMAZENAMENTO", value_text: "12,5 GB livres" })
        verify(findChild(b, "heading").truncated)
        verify(findChild(b, "figure").truncated)
    }

    // Texts have no stretch: the extra height goes to the three text cells in
    // equal shares; the bar stays 6 high.
    function test_stat_block_spreads_extra_height() {
        const b = createTemporaryObject(statBlock, ground, { label: "MEMÓRIA", value_text: "61%", caption: "3,1 de 8 GB" })
        const h1 = findChild(b, "heading").implicitHeight
        const h2 = findChild(b, "figure").implicitHeight
        const h3 = findChild(b, "captionText").implicitHeight
        compare(h1, lineHeight({ text: "X", "font.pointSize": 10.5 * 0.75, "font.bold": true, "font.letterSpacing": 1 }))
        compare(h2, lineHeight({ text: "X", "font.pixelSize": 18, "font.bold": true }))
        compare(h3, lineHeight({ text: "X", "font.pointSize": 11 * 0.75 }))
        compare(b.implicitHeight, h1 + h2 + h3 + 6 + 12)
        b.height = b.implicitHeight + 30
        compare(findChild(b, "heading").y, 0)
        compare(findChild(b, "figure").y, h1 + 10 + 4)
        compare(findChild(b, "barGroup").y, h1 + h2 + 20 + 8)
        compare(findChild(b, "barGroup").height, 6)
        compare(findChild(b, "captionText").y, h1 + h2 + 20 + 8 + 10)
    }

    // SwitchRow -------------------------------------------------------------

    function test_switch_row_geometry_data() {
        return [
            { tag: "title only", subtitle: "" },
            { tag: "wrapped subtitle", subtitle: "Celulares novos precisam confirmar o código de seis dígitos antes de se conectar a este PC pela primeira vez." },
        ]
    }

    function test_switch_row_geometry(data) {
        const r = createTemporaryObject(switchRow, ground, { subtitle: data.subtitle })
        const title = findChild(r, "titleText"), sub = findChild(r, "subtitleText"), sw = findChild(r, "switch")
        const t = lineHeight({ text: "X", "font.pointSize": 13.5 * 0.75, "font.bold": true })
        let column = t
        if (data.subtitle !== "") {
            const s = createTemporaryObject(plain, ground, { text: data.subtitle, width: 350, wrapMode: Text.WordWrap, "font.pointSize": 9 })
            verify(s.lineCount > 1)
            compare(sub.lineCount, s.lineCount)
            verify(!sub.truncated)
            column = t + 1 + s.implicitHeight
        }
        compare(sub.visible, data.subtitle !== "")
        compare(r.implicitHeight, Math.max(column, 22) + 16)
        r.height = r.implicitHeight + 20
        compare(at(title, r).y, 8 + (r.height - 16 - column) / 2)
        compare(title.width, 350)
        compare(sw.x, 362)
        compare(sw.y, 8 + (r.height - 16 - 22) / 2)
    }

    function test_switch_row_subtitle_removed_at_run_time() {
        const r = createTemporaryObject(switchRow, ground, { subtitle: "Pede o código a cada celular novo" })
        const tall = r.implicitHeight
        r.subtitle = ""
        verify(!findChild(r, "subtitleText").visible)
        verify(r.implicitHeight < tall)
        compare(r.implicitHeight, Math.max(findChild(r, "titleText").implicitHeight, 22) + 16)
    }

    function test_switch_row_long_title_elides() {
        const r = createTemporaryObject(switchRow, ground, { width: 160, title: "Mostrar a janela quando o celular se conectar" })
        verify(findChild(r, "titleText").truncated)
        compare(findChild(r, "switch").x, 122)
    }

    // Only the switch reacts; it flips the row's value before `toggled` runs.
    function test_switch_row_clicks() {
        const r = createTemporaryObject(switchRow, ground, { subtitle: "explicação" })
        mouseClick(findChild(r, "titleText"))
        mouseClick(findChild(r, "subtitleText"))
        mouseClick(r, 300, r.height / 2)
        compare(r.checked, false)
        compare(r.calls, [])
        mouseClick(findChild(r, "switch"))
        compare(r.checked, true)
        compare(r.calls, [[true, true]])
    }

    function test_switch_row_binding_survives_a_click() {
        const r = createTemporaryObject(boundRow, ground)
        const sw = findChild(r, "switch")
        mouseClick(sw)
        compare(r.checked, true)
        fakeRoot.setting = true
        fakeRoot.setting = false
        compare(r.checked, false)
        compare(sw.checked, false)
    }

    function test_switch_row_separator() {
        const r = createTemporaryObject(switchRow, ground)
        const line = r.children[0]
        compare(line.y, 0)
        compare(line.height, 1)
        compare(line.width, 400)
        verify(Qt.colorEqual(line.color, "#0FFFFFFF"))
    }
}
