import QtQuick
import QtTest
import Torvi

WidgetTestCase {
    name: "ActionButton"

    Component {
        id: buttonComponent
        ActionButton {
            property int clicks: 0
            width: 200
            height: 38
            text: "Confirmar"
            onClicked: ++clicks
        }
    }

    function make(props) { return createTemporaryObject(buttonComponent, ground, props || {}) }
    function face(b) { return findChild(b, "face") }
    function caption(b) { return findChild(b, "caption") }

    function test_tones_data() {
        return [
            { tag: "primary", tone: 1, face: "#22D3EE", hover: "#4FDDF2", label: "#06202A" },
            { tag: "danger", tone: 2, face: "#24FF8A80", hover: "#40FF8A80", label: "#FF8A80" },
            { tag: "subtle", tone: 3, face: "#0F1728", hover: "#1F2C44", label: "#E8EEF8" },
            { tag: "neutral", tone: 0, face: "#1F2C44", hover: "#26365A", label: "#E8EEF8" },
            { tag: "4 is neutral", tone: 4, face: "#1F2C44", hover: "#26365A", label: "#E8EEF8" },
            { tag: "-1 is neutral", tone: -1, face: "#1F2C44", hover: "#26365A", label: "#E8EEF8" },
        ]
    }

    // Hover fades the face in and out; the caption and icon colours never fade.
    function test_tones(data) {
        const b = make({ tone: data.tone, icon: "M5 12 L10 17 L19 7" })
        verify(Qt.colorEqual(face(b).color, data.face), "face " + face(b).color)
        verify(Qt.colorEqual(caption(b).color, data.label))
        verify(Qt.colorEqual(findChild(b, "icon").color, data.label))
        mouseMove(b, 100, 19)
        verify(!Qt.colorEqual(face(b).color, data.hover), "glides, does not jump")
        tryVerify(() => Qt.colorEqual(face(b).color, data.hover), 5000, "hover " + face(b).color)
        mouseMove(b, 100, 60)
        tryVerify(() => Qt.colorEqual(face(b).color, data.face), 5000, "left " + face(b).color)
    }

    function test_explicit_colours_override_the_tone() {
        const b = make({ tone: 1, face_color: "#24FF8A80", hover_color: "#40FF8A80", label_color: "#FF8A80" })
        verify(Qt.colorEqual(face(b).color, "#24FF8A80"))
        verify(Qt.colorEqual(caption(b).color, "#FF8A80"))
        mouseMove(b, 100, 19)
        tryVerify(() => Qt.colorEqual(face(b).color, "#40FF8A80"))
    }

    function test_content_layout_data() {
        return [
            { tag: "caption alone", icon: "" },
            { tag: "icon and caption", icon: "M5 12 L10 17 L19 7" },
        ]
    }

    // The content keeps its natural width and is centred; an icon adds 16 + 8.
    function test_content_layout(data) {
        const b = make({ icon: data.icon })
        const c = caption(b)
        const icon = findChild(b, "icon")
        const group = c.implicitWidth + (data.icon === "" ? 0 : 24)
        compare(b.implicitWidth, group + 28)
        compare(icon.visible, data.icon !== "")
        const left = c.mapToItem(b, 0, 0).x
        fuzzyCompare(left, (200 - group) / 2 + (data.icon === "" ? 0 : 24), 1)
        compare(c.height, 38)
        if (data.icon !== "") {
            fuzzyCompare(icon.mapToItem(b, 0, 0).x, (200 - group) / 2, 1)
            compare(icon.mapToItem(b, 0, 0).y, 11)
            compare(icon.width, 16)
        }
    }

    function test_clicks() {
        const b = make()
        mouseClick(b)
        compare(b.clicks, 1)
        mouseClick(b)
        compare(b.clicks, 2)
        mousePress(b, 20, 19)
        mouseMove(b, 260, 19)
        mouseRelease(b, 260, 19)
        compare(b.clicks, 2, "released outside")
    }

    // Disabled: dimmed, the click not passed on, the hover colour still shown.
    function test_disabled() {
        const b = make({ enabled: false })
        compare(face(b).opacity, 0.45)
        mouseClick(b)
        compare(b.clicks, 0)
        mouseMove(b, 100, 19)
        tryVerify(() => Qt.colorEqual(face(b).color, "#26365A"))
        b.enabled = true
        compare(face(b).opacity, 1)
        mouseClick(b)
        compare(b.clicks, 1)
    }

    // A 38 px face centred in a taller cell; only the face takes clicks.
    function test_face_height() {
        const b = make({ height: 64, face_height: 38 })
        compare(face(b).y, 13)
        compare(face(b).height, 38)
        mouseClick(b, 100, 5)
        compare(b.clicks, 0)
        mouseClick(b, 100, 32)
        compare(b.clicks, 1)
    }

    function test_narrow_button_starts_content_at_the_padding() {
        const b = make({ width: 60, text: "Confirmar: esquecer todos" })
        compare(caption(b).mapToItem(b, 0, 0).x, 14)
    }
}
