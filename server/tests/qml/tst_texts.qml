import QtQuick
import QtTest
import Torvi

WidgetTestCase {
    name: "Texts"

    Component { id: mutedText; MutedText {} }
    Component { id: sectionLabel; SectionLabel {} }
    Component { id: tag; Tag {} }
    Component { id: actionButton; ActionButton { width: 300; height: 38 } }
    Component { id: pageHeader; PageHeader { width: 460 } }
    Component { id: statusLine; StatusLine { width: 400; height: 44 } }
    Component { id: statBlock; StatBlock { width: 400; height: 80 } }
    Component { id: switchRow; SwitchRow { width: 400 } }
    // Reference texts, measured to get what the widgets should show.
    Component { id: plain; Text { textFormat: Text.PlainText } }

    function measure(props) { return createTemporaryObject(plain, ground, props) }

    function textsIn(item) {
        const found = []
        const walk = (it) => {
            if (it instanceof Text) found.push(it)
            for (let i = 0; i < it.children.length; ++i) walk(it.children[i])
        }
        walk(item)
        return found
    }

    function test_plain_text_and_accessibility_data() {
        const rows = [
            ["MutedText", mutedText, "text"], ["SectionLabel", sectionLabel, "text"], ["Tag", tag, "text"],
            ["ActionButton", actionButton, "text"], ["PageHeader", pageHeader, "title"],
            ["PageHeader", pageHeader, "subtitle"], ["StatusLine", statusLine, "title"],
            ["StatusLine", statusLine, "detail"], ["StatBlock", statBlock, "label"],
            ["StatBlock", statBlock, "value_text"], ["StatBlock", statBlock, "caption"],
            ["SwitchRow", switchRow, "title"], ["SwitchRow", switchRow, "subtitle"],
        ]
        return rows.map(([name, component, property]) => ({
            tag: name + "." + property, component: component, property: property
        }))
    }

    // Phone names, file names and errors pass through these widgets: markup
    // must show as typed, and a screen reader must read exactly that.
    function test_plain_text_and_accessibility(data) {
        const props = {}
        props[data.property] = "<b>x</b>"
        const w = createTemporaryObject(data.component, ground, props)
        // Hidden texts only measure (a button's labels).
        const shown = textsIn(w).filter((t) => t.visible && t.text === "<b>x</b>")
        compare(shown.length, 1)
        const t = shown[0]
        const literal = measure({ text: "<b>x</b>", font: t.font })
        compare(t.implicitWidth, literal.implicitWidth, "drawn as the literal text")
        compare(t.Accessible.role, Accessible.StaticText)
        compare(t.Accessible.name, "<b>x</b>")
    }

    function test_text_widgets_look_data() {
        return [
            { tag: "muted text", component: mutedText, px: 12, bold: false, spacing: 0, color: "#8A96AE", elide: Text.ElideRight },
            { tag: "section label", component: sectionLabel, px: 11, bold: true, spacing: 1, color: "#8A96AE", elide: Text.ElideNone },
        ]
    }

    function test_text_widgets_look(data) {
        const t = createTemporaryObject(data.component, ground, { text: "BATERIA Bateria" })
        const ref = measure({ text: t.text, "font.pixelSize": data.px, "font.bold": data.bold,
                              "font.letterSpacing": data.spacing })
        compare(t.implicitWidth, ref.implicitWidth)
        compare(t.implicitHeight, ref.implicitHeight)
        verify(Qt.colorEqual(t.color, data.color))
        compare(t.elide, data.elide)
    }

    function test_muted_text_elides_and_keeps_its_look_when_resized() {
        const t = createTemporaryObject(mutedText, ground, { text: "Uma explicação longa demais para a largura", width: 80 })
        verify(t.truncated)
        verify(t.contentWidth <= 80)
        t.font.pointSize = 11.5 * 0.75
        const ref = measure({ text: t.text, "font.pointSize": 11.5 * 0.75 })
        compare(t.implicitWidth, ref.implicitWidth)
        verify(Qt.colorEqual(t.color, "#8A96AE"))
        verify(t.truncated)
    }

    function test_section_label_clips_instead_of_eliding() {
        const t = createTemporaryObject(sectionLabel, ground, { text: "BACKUP DE FOTOS", width: 40 })
        verify(t.clip)
        verify(!t.truncated)
        const empty = createTemporaryObject(sectionLabel, ground, { text: "" })
        compare(empty.implicitWidth, 0)
        compare(empty.implicitHeight, measure({ text: "X", "font.pixelSize": 11, "font.bold": true }).implicitHeight)
    }

    function test_header_data() {
        return [
            { tag: "title and note", title: "Mensagens", subtitle: "Notificações do celular", width: 460 },
            { tag: "no note", title: "Celular", subtitle: "", width: 460 },
            { tag: "note cut short", title: "Mensagens", subtitle: "Notificações do celular aparecem aqui e podem ser respondidas daqui mesmo", width: 360 },
            { tag: "title wider than the header", title: "Configurações do sistema", subtitle: "x", width: 100 },
        ]
    }

    // The title keeps its natural width; the note takes the rest after 12 px.
    function test_header(data) {
        const h = createTemporaryObject(pageHeader, ground, { title: data.title, subtitle: data.subtitle, width: data.width })
        const texts = textsIn(h)
        const title = texts.find((t) => t.text === data.title)
        const note = texts.find((t) => t.text === data.subtitle && t !== title)
        const natural = measure({ text: data.title, "font.pixelSize": 21, "font.bold": true }).implicitWidth
        compare(title.width, natural)
        compare(title.x, 0)
        compare(title.height, 34)
        compare(note.height, 34)
        compare(note.x, natural + 12)
        compare(note.width, Math.max(0, data.width - natural - 12))
        compare(title.verticalAlignment, Text.AlignVCenter)
        compare(note.verticalAlignment, Text.AlignVCenter)
        const noteNatural = measure({ text: data.subtitle, "font.pixelSize": 12 }).implicitWidth
        compare(note.truncated, noteNatural > note.width)
        compare(h.implicitHeight, 34)
    }

    function test_header_note_follows_the_title() {
        const h = createTemporaryObject(pageHeader, ground, { title: "Mensagens", subtitle: "nota" })
        const note = textsIn(h).find((t) => t.text === "nota")
        const before = note.x
        h.title = "Messages"
        const delta = measure({ text: "Messages", "font.pixelSize": 21, "font.bold": true }).implicitWidth
            - measure({ text: "Mensagens", "font.pixelSize": 21, "font.bold": true }).implicitWidth
        compare(note.x, before + delta)
    }
}
