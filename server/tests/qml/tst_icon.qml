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

    Component {
        id: scrolled
        // A clipping list 100 px high over a black stage, its content 400 px
        // tall with an icon 110 px down; beside it an icon overhanging a box
        // that does not clip, and one in a clip that its outer clip hides.
        Rectangle {
            property alias list: list
            property alias listed: listed
            property alias overhanging: overhanging
            property alias nested: nested
            width: 200
            height: 200
            color: "black"
            Flickable {
                id: list
                x: 20
                y: 50
                width: 60
                height: 100
                clip: true
                contentHeight: 400
                Item {
                    y: 100
                    width: 60
                    height: 40
                    Icon { id: listed; x: 20; y: 10; width: 20; height: 20; color: "white"; commands: "M2 12 H22 M12 2 V22" }
                }
            }
            Item {
                x: 120
                y: 20
                width: 10
                height: 10
                Icon { id: overhanging; x: 5; width: 20; height: 20; color: "white"; commands: "M2 12 H22" }
            }
            Item {
                x: 120
                y: 100
                width: 60
                height: 30
                clip: true
                Item {
                    y: 40
                    width: 60
                    height: 40
                    clip: true
                    Icon { id: nested; width: 20; height: 20; color: "white"; commands: "M2 12 H22" }
                }
            }
        }
    }

    // The software renderer draws a path that its clip hides wholly as if
    // unclipped: such an icon draws nothing, wherever the clip comes from.
    function test_an_icon_its_clips_hide_draws_nothing_data() {
        return [
            { tag: "below the list", contentY: 0, hidden: true },
            { tag: "scrolled into the list", contentY: 60, hidden: false },
            { tag: "cut by the list's top", contentY: 125, hidden: false },
            { tag: "scrolled above the list", contentY: 150, hidden: true },
        ]
    }

    function test_an_icon_its_clips_hide_draws_nothing(data) {
        const s = createTemporaryObject(scrolled, ground)
        s.list.contentY = data.contentY
        compare(s.listed.hidden_by_clip, data.hidden)
        const image = grab(s)
        // Where the icon's cross would be, unclipped, in the stage.
        const centre = s.listed.mapToItem(s, 10, 10)
        const inList = centre.y > 50 && centre.y < 150
        compare(brightest(image, centre.x, centre.y) > 0.5, inList, "the cross's centre")
        let lit = 0
        for (let y = 0; y < 200; ++y)
            for (let x = 0; x < 200; ++x)
                if (pixel(image, x, y).r > 0.5 && (x < 20 || x >= 80 || y < 50 || y >= 150) && x < 110) ++lit
        compare(lit, 0, "nothing of the list's icon outside the list")

        verify(!s.overhanging.hidden_by_clip, "no clip around it")
        verify(brightest(image, 125 + 15, 20 + 10) > 0.5, "drawn past its box")
        verify(s.nested.hidden_by_clip, "its own clip shows it, the outer one does not")
        compare(brightest(image, 130, 150), 0)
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
