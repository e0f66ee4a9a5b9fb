import QtQuick
import QtTest
import Torvi

WidgetTestCase {
    name: "FakeRoot"

    Component { id: rootComponent; FakeRoot {} }

    // A settings row as the Phone page builds it: the window property drives
    // the row, a click writes it back and raises the callback.
    Component {
        id: pairingRow
        SwitchRow {
            property var root
            width: 400
            title: "Exigir pareamento"
            Binding on checked { value: root.require_pairing }
            onToggled: (on) => {
                root.require_pairing = on
                root.set_require_pairing(on)
            }
        }
    }

    function test_start_values() {
        const root = createTemporaryObject(rootComponent, ground)
        compare(root.page, 0)
        compare(root.require_pairing, true)
        compare(root.transfer_progress, -1)
        compare(root.memory_percent_text, "—")
        compare(root.selected_conversation, -1)
        compare(root.page_area_width, 960 - 212)
        root.unread_count = 3
        compare(root.messages_badge, 3)
    }

    // What the root declares by hand, beside its field tables, is the fake's
    // to follow too.
    function test_it_has_every_property_and_signal_of_the_root() {
        const root = createTemporaryObject(rootComponent, ground)
        const properties = TestRootNames.properties(), signals = TestRootNames.signal_names()
        verify(properties.length > 100, properties.length + " properties")
        verify(signals.length > properties.length, signals.length + " signals")
        compare(properties.filter(name => !(name in root)), [])
        compare(signals.filter(name => typeof root[name] !== "function"), [])
    }

    function test_callbacks_are_recorded() {
        const root = createTemporaryObject(rootComponent, ground)
        root.reply_to_notification(7, "ok")
        root.nav_files()
        root.server_switch_toggled(false)
        compare(root.page, 1)
        compare(root.calls, [["reply_to_notification", 7, "ok"], ["nav_files"],
                             ["server_switch_toggled", false], ["toggle_server"]])
        root.clear_calls()
        compare(root.calls, [])
    }

    function test_a_page_row_on_the_fake_root() {
        const root = createTemporaryObject(rootComponent, ground)
        const row = createTemporaryObject(pairingRow, ground, { root: root })
        compare(row.checked, true)
        mouseClick(findChild(row, "switch"))
        compare(root.require_pairing, false)
        compare(root.calls, [["set_require_pairing", false]])
        // A later write from the window still reaches the row.
        root.require_pairing = true
        compare(row.checked, true)
        compare(findChild(row, "switch").checked, true)
    }
}
