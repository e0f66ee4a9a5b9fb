import QtQml
import TorviFake

// Stands in for the window's root object in widget and page tests: every
// root property with its start value, every callback as a signal. A block
// under test is given this object where the window gives it the root;
// `calls` lists the callbacks raised, in order, each as [name, arguments...].
// Its properties and callbacks are written at build time from the root's
// declarations (root_surface.py); here stand only the bindings Main.qml gives
// some of them, the title the root translates itself and what the root's
// own invokables do.
RootSurface {
    id: root

    messages_badge: unread_count
    files_badge: transfer_count
    page_area_width: width - 212
    property string status_title: qsTr("Aguardando celular")

    signal server_switch_toggled(bool on)

    property var calls: []
    function clear_calls() { calls = [] }

    Component.onCompleted: {
        for (const name of [...callback_names, "server_switch_toggled"])
            root[name].connect((...args) => root.calls.push([name, ...args]))
        // What the root answers itself, after the call is recorded.
        for (const name in nav_pages)
            root[name].connect(() => { root.page = nav_pages[name] })
        server_switch_toggled.connect(() => root.toggle_server())
    }
}
