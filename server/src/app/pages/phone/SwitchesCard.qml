import QtQuick
import Torvi

// A card of the Phone page's switches: its title, then its rows from the top.
Card {
    // A row's cell in its card: at least 54 high, its own height when taller.
    function rowCell(row) {
        const h = Math.max(54, row.implicitHeight)
        return { min: 54, pref: h, max: h }
    }

    // The card's column keeps its cells at their heights from the top.
    function cardBox(height) { return { length: height, pad_start: 16, pad_end: 16 } }
}
