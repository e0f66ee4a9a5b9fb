import QtQuick
import QtTest
import Torvi

// The QML face of the box rule: keys, defaults and the centre alignment
// reach the solver as the pages write them.
TestCase {
    name: "BoxLayout"

    function cells(list) { return list.map((c) => [c.pos, c.size]) }

    function test_solve_data() {
        return [
            { tag: "cards row at 880", box: { length: 624, spacing: 12 },
              children: [{ fixed: 200 }, { fixed: 200 }, { fixed: 200 }], cells: [[0, 200], [212, 200], [424, 200]] },
            { tag: "21:10", box: { length: 624, spacing: 12 },
              children: [{ min: 340, stretch: 21 }, { min: 210, stretch: 10 }], cells: [[0, 382], [394, 230]] },
            { tag: "centred button content", box: { length: 168, pad_start: 14, pad_end: 14, spacing: 8, align: "center" },
              children: [{ fixed: 16 }, { fixed: 50 }], cells: [[47, 16], [71, 50]] },
            { tag: "overflow past the padding", box: { length: 84, pad_start: 16, pad_end: 16, spacing: 10 },
              children: [{ fixed: 38 }, { fixed: 6 }], cells: [[16, 38], [64, 6]] },
            { tag: "explicit keys refine fixed", box: { length: 100 },
              children: [{ fixed: 30, max: 40, stretch: 1 }], cells: [[0, 40]] },
        ]
    }

    function test_solve(data) {
        compare(cells(BoxLayout.solve(data.box, data.children)), data.cells)
    }

    function test_constraints() {
        const along = BoxLayout.along_constraint({ pad_start: 16, pad_end: 16, spacing: 10 },
                                                 [{ min: 15, pref: 15 }, { fixed: 38 }, { min: 30, pref: 30, stretch: 1 }])
        compare([along.min, along.pref, along.max, along.stretch], [135, 135, Infinity, 1])
        const across = BoxLayout.across_constraint(0, 0, [{ fixed: 38 }, { min: 30, pref: 30, stretch: 1 }])
        compare([across.min, across.pref, across.max], [38, 38, 38])
        const cell = BoxLayout.across(84, 16, 16, {})
        compare([cell.pos, cell.size], [16, 52])
    }
}
