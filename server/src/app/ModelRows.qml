import QtQml

// The row count of a window list model, followed as rows come and go.
// No model counts as none; a plain array (the test root's) by its length.
QtObject {
    id: rows

    property var model: null
    readonly property int count: {
        rows._tick
        const m = rows.model
        if (!m) return 0
        if (typeof m.rowCount === "function") return m.rowCount()
        return m.length || 0
    }

    // A block that appears while the model is still announcing its new rows
    // would build its own list from them and then take the same announcement
    // again, doubling the rows; so the count moves once the model is done.
    property int _tick: 0
    function _recount() { ++rows._tick }
    readonly property Connections _watch: Connections {
        target: rows.model && typeof rows.model.rowCount === "function" ? rows.model : null
        ignoreUnknownSignals: true
        function onRowsInserted() { Qt.callLater(rows._recount) } // qmllint disable type
        function onRowsRemoved() { Qt.callLater(rows._recount) } // qmllint disable type
        function onModelReset() { Qt.callLater(rows._recount) } // qmllint disable type
        function onLayoutChanged() { Qt.callLater(rows._recount) } // qmllint disable type
    }
}
