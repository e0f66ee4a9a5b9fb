import QtQuick
import QtTest
import Torvi

WidgetTestCase {
    name: "TagAndTile"

    Component { id: tagComponent; Tag {} }
    Component { id: tileComponent; IconTile {} }
    Component {
        id: tileStage
        Rectangle {
            property alias tile: tile
            width: 60
            height: 60
            color: "black"
            IconTile { id: tile; x: 20; y: 20; size: 20; icon_size: 40; icon_color: "white"; icon: "M2 12 H22" }
        }
    }
    Component { id: bold; Text { textFormat: Text.PlainText; font.pointSize: 11.5 * 0.75; font.bold: true } }

    function test_tones_data() {
        return [
            { tag: "green", tone: 1, ground: "#246FD49B", text: "#6FD49B" },
            { tag: "amber", tone: 2, ground: "#24F5C26B", text: "#F5C26B" },
            { tag: "cyan", tone: 3, ground: "#2922D3EE", text: "#22D3EE" },
            { tag: "neutral", tone: 0, ground: "#0F1728", text: "#8A96AE" },
            { tag: "4 falls back to neutral", tone: 4, ground: "#0F1728", text: "#8A96AE" },
            { tag: "-1 falls back to neutral", tone: -1, ground: "#0F1728", text: "#8A96AE" },
        ]
    }

    function test_tones(data) {
        const t = createTemporaryObject(tagComponent, ground, { text: "Padrão", tone: data.tone })
        verify(Qt.colorEqual(t.color, data.ground))
        verify(Qt.colorEqual(t.children[0].color, data.text))
    }

    function test_size_data() {
        return [
            { tag: "empty pill", text: "" },
            { tag: "word", text: "Personalizada" },
        ]
    }

    // 22 high, the text's width plus 9 on each side, half-circle ends.
    function test_size(data) {
        const t = createTemporaryObject(tagComponent, ground, { text: data.text })
        const natural = createTemporaryObject(bold, ground, { text: data.text }).implicitWidth
        compare(t.width, natural + 18)
        compare(t.height, 22)
        compare(t.radius, 11)
        if (data.text === "") compare(t.width, 18)
        t.text = data.text + " mais"
        compare(t.width, createTemporaryObject(bold, ground, { text: t.text }).implicitWidth + 18)
    }

    function test_tile_geometry_follows_size() {
        const t = createTemporaryObject(tileComponent, ground)
        compare(t.width, 38)
        compare(t.radius, 38 * 0.3)
        compare(t.children[0].x, 9)
        t.size = 34
        t.icon_size = 17
        compare(t.width, 34)
        compare(t.height, 34)
        compare(t.radius, 34 * 0.3)
        compare(t.children[0].x, 8.5)
        compare(t.children[0].y, 8.5)
    }

    // An icon larger than its tile overhangs it on all sides, not clipped.
    function test_tile_icon_overhangs() {
        const s = createTemporaryObject(tileStage, ground)
        compare(s.tile.children[0].x, -10)
        const image = grab(s)
        // The line runs across the icon's 40 px box: x 10 to 50 of the stage.
        verify(pixel(image, 14, 30).r > 0.5, "left of the tile")
        verify(pixel(image, 46, 30).r > 0.5, "right of the tile")
    }
}
