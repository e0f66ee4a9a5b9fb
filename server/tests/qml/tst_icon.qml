import QtQuick
import QtTest
import Torvi

WidgetTestCase {
    name: "Icon"

    Component { id: plainIcon; Icon {} }

    Component {
        id: stage
        // The icon sits 20 px inside a black stage so that strokes outside
        // its box can be seen.
        Rectangle {
            property alias icon: icon
            width: 88
            height: 88
            color: "black"
            Icon { id: icon; x: 20; y: 20; width: 48; height: 48; color: "white" }
        }
    }

    function brightest(image, x, y) {
        let best = 0
        for (let dx = -1; dx <= 1; ++dx)
            for (let dy = -1; dy <= 1; ++dy)
                best = Math.max(best, pixel(image, x + dx, y + dy).r)
        return best
    }

    // Points in view-box units; lit: stroke expected there, dark: nothing.
    function test_drawing_data() {
        return [
            { tag: "dot of 0.1 unit", commands: "M12 17 V17.1", lit: [[12, 17]], dark: [[12, 15], [12, 19], [10, 17]] },
            { tag: "arc over the top", commands: "M4 12 A8 8 0 0 1 20 12", lit: [[12, 4], [4, 12], [20, 12]], dark: [[12, 20], [12, 12]] },
            { tag: "relative arc under", commands: "M4 12 a8 8 0 0 0 16 0", lit: [[12, 20]], dark: [[12, 4]] },
            { tag: "compact arc flags", commands: "M4 12 A8 8 0 0120 12", lit: [[12, 4]], dark: [[12, 20]] },
            { tag: "relative lines and close", commands: "m4 4 h16 v16 z", lit: [[12, 4], [20, 12], [12, 12]], dark: [[4, 20]] },
            { tag: "curve", commands: "M2 20 C2 2 22 2 22 20", lit: [[2, 18], [22, 18]], dark: [[12, 20]] },
            { tag: "outside the view box, not clipped", commands: "M-6 12 H-3 M27 12 H30", lit: [[-4.5, 12], [28.5, 12]], dark: [[12, 12]] },
            { tag: "empty", commands: "", lit: [], dark: [[12, 12], [0, 0]] },
            { tag: "no fill inside a closed path", commands: "M4 4 H20 V20 H4 Z", lit: [[4, 12]], dark: [[12, 12]] },
        ]
    }

    function test_drawing(data) {
        const s = createTemporaryObject(stage, ground)
        s.icon.commands = data.commands
        const image = grab(s)
        const at = (p) => [Math.round(20 + p[0] * 2), Math.round(20 + p[1] * 2)]
        for (const p of data.lit) {
            const [x, y] = at(p)
            verify(brightest(image, x, y) > 0.5, "stroke at " + p)
        }
        for (const p of data.dark) {
            const [x, y] = at(p)
            compare(brightest(image, x, y), 0, "nothing at " + p)
        }
    }

    // A 48 px icon draws the 24-unit box at twice the size, the stroke still 1.8 px.
    function test_stroke_is_not_scaled() {
        const s = createTemporaryObject(stage, ground)
        s.icon.commands = "M2 12 H22"
        const image = grab(s)
        const y = 20 + 24
        verify(pixel(image, 44, y - 1).r > 0.7 && pixel(image, 44, y).r > 0.7)
        compare(pixel(image, 44, y - 2).r, 0)
        compare(pixel(image, 44, y + 1).r, 0)
    }

    function test_defaults_and_recolour() {
        const s = createTemporaryObject(stage, ground)
        const plain = createTemporaryObject(plainIcon, ground)
        compare(plain.width, 20)
        compare(plain.height, 20)
        compare(Qt.colorEqual(plain.color, "#C9D3E5"), true)
        s.icon.commands = "M2 12 H22"
        s.icon.color = "#22D3EE"
        const image = grab(s)
        sameColor(pixel(image, 44, 43), "#22D3EE", 0.1, "recoloured stroke")
        compare(pixel(image, 44, 30).r, 0)
    }

    // Icons of one drawing at other sizes each get their own rescale.
    function test_same_commands_at_other_sizes() {
        const big = createTemporaryObject(stage, ground)
        big.icon.commands = "M2 12 H22"
        verify(brightest(grab(big), 50, 44) > 0.5)
        const s = createTemporaryObject(stage, ground)
        s.icon.commands = "M2 12 H22"
        s.icon.width = 24
        s.icon.height = 24
        let image = grab(s)
        verify(brightest(image, 28, 32) > 0.5, "small stroke")
        compare(brightest(image, 50, 44), 0, "no stroke left at the big size")
        s.icon.width = 48
        image = grab(s)
        verify(brightest(image, 50, 32) > 0.5, "wide stroke")
        compare(brightest(image, 50, 44), 0, "height kept its own scale")
    }
}
