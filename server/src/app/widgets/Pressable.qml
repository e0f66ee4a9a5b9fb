import QtQuick
import Torvi

// A click target that the keyboard reaches too: Tab stops on it, Space and
// Return press it, a ring shows the focus, and a scrolled view around it
// scrolls it into sight. Items of one `group` (the sidebar's entries, a
// list's rows) also pass the focus on with the arrow keys.
MouseArea {
    id: area

    // False: no press, no Tab stop; the pointer still hovers.
    property bool active: true
    // False for a target that only shows (its tooltip); no hand pointer.
    property bool pointing: true
    property string group: ""
    // A list's rows are one Tab stop, the row whose `first_row` is true (its
    // first, or the one chosen); Up and Down (Left and Right for rows side by
    // side) move among them, and Tab from any of them leaves the list.
    property bool list_row: false
    property bool first_row: true
    property bool horizontal: false
    // The row among the list's rows, where the target sits deeper in it.
    property Item row_item: null
    // A control inside a list's row: no Tab stop of its own, Right reaches it
    // from its row (`arrow_right`), and Tab, Up and Down act as from its row.
    property Item in_row: null
    property Item arrow_left: null
    property Item arrow_right: null
    // Where Tab and Shift+Tab go instead of along the window (a dialog keeps
    // the focus among its own buttons).
    property Item tab_next: null
    property Item tab_previous: null
    property alias ring: ring
    signal activated()

    activeFocusOnTab: active && (!list_row || first_row) && !in_row
    hoverEnabled: true
    cursorShape: active && pointing ? Qt.PointingHandCursor : Qt.ArrowCursor
    onClicked: if (active) activated()

    // The row above or below among the list's rows: the rows are the
    // children of one column, each with its target among its own children.
    function rowNeighbour(forward) {
        const row = row_item || area.parent
        const column = row ? row.parent : null
        // The row's own target, the first of the group a few levels down.
        const targetIn = (item, depth) => {
            for (let k = 0; k < item.children.length; ++k) {
                const target = item.children[k] as Pressable
                if (target && target.group === area.group && target.active) return target
                const deeper = depth > 0 ? targetIn(item.children[k], depth - 1) : null
                if (deeper) return deeper
            }
            return null
        }
        if (!column) return null
        const at = (item) => horizontal ? item.x : item.y
        const y = at(row)
        let best = null, bestY = 0
        for (let i = 0; i < column.children.length; ++i) {
            const other = column.children[i]
            if (other === row || !other.visible) continue
            if (forward ? at(other) <= y : at(other) >= y) continue
            if (best !== null && (forward ? at(other) >= bestY : at(other) <= bestY)) continue
            const target = targetIn(other, row_item ? 2 : 0)
            if (target) {
                best = target
                bestY = at(other)
            }
        }
        return best
    }

    // The row of the list that holds its Tab stop.
    function firstRow() {
        let row = area
        for (let up = rowNeighbour(false); up; up = up.rowNeighbour(false)) row = up
        for (; row; row = row.rowNeighbour(true))
            if (row.first_row) return row
        return null
    }

    // The next of its group along the Tab order, past a row's own buttons.
    function neighbour(forward) {
        if (list_row) return rowNeighbour(forward)
        let next = area
        for (let step = 0; step < 8; ++step) {
            next = next.nextItemInFocusChain(forward)
            if (!next || next === area) return null
            const target = next as Pressable
            if (target && target.group === area.group) return target
        }
        return null
    }

    Keys.onPressed: (event) => area.press(event)

    function press(event) {
        const key = event.key
        const back = horizontal ? Qt.Key_Left : Qt.Key_Up, on = horizontal ? Qt.Key_Right : Qt.Key_Down
        if (key === Qt.Key_Space || key === Qt.Key_Return || key === Qt.Key_Enter) {
            event.accepted = true
            if (active && !event.isAutoRepeat) activated()
        } else if ((key === Qt.Key_Right && arrow_right) || (key === Qt.Key_Left && (arrow_left || in_row))) {
            (key === Qt.Key_Right ? arrow_right : arrow_left || in_row).forceActiveFocus(Qt.TabFocusReason)
            event.accepted = true
        } else if (in_row && (key === Qt.Key_Tab || key === Qt.Key_Backtab || key === Qt.Key_Up || key === Qt.Key_Down)) {
            // As from its row.
            (in_row as Pressable).press(event)
        } else if (list_row && (key === Qt.Key_Tab || key === Qt.Key_Backtab)) {
            // Out of the list from whichever row, as from its one Tab stop.
            const stop = firstRow()
            const next = stop ? stop.nextItemInFocusChain(key === Qt.Key_Tab) : null
            if (next) next.forceActiveFocus(key === Qt.Key_Tab ? Qt.TabFocusReason : Qt.BacktabFocusReason)
            event.accepted = true
        } else if ((key === Qt.Key_Tab && tab_next) || (key === Qt.Key_Backtab && tab_previous)) {
            (key === Qt.Key_Tab ? tab_next : tab_previous).forceActiveFocus(Qt.TabFocusReason)
            event.accepted = true
        } else if (group !== "" && (key === on || key === back)) {
            const next = neighbour(key === on)
            if (next) next.forceActiveFocus(key === on ? Qt.TabFocusReason : Qt.BacktabFocusReason)
            event.accepted = true
        }
    }

    // The nearest scrolled view shows the whole target, its ring included.
    onActiveFocusChanged: {
        if (!activeFocus) return
        for (let view = area.parent; view; view = view.parent) {
            if (view.contentY === undefined || view.contentHeight === undefined) continue
            const top = area.mapToItem(view.contentItem, 0, 0).y - 4
            const bottom = top + area.height + 8
            if (top < view.contentY) view.contentY = Math.max(0, top)
            else if (bottom > view.contentY + view.height)
                view.contentY = Math.min(Math.max(0, view.contentHeight - view.height), bottom - view.height)
            return
        }
    }

    FocusRing { id: ring }
}
