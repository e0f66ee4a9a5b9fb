import QtQuick
import QtTest
import Torvi

// Every block of the window that comes and goes with a window property:
// it exists exactly while its condition holds, starts fresh each time, and
// an unchanged value keeps the instance.
TestCase {
    id: testCase
    name: "Blocks"
    when: windowShown

    Component { id: mainComponent; Main {} }
    Component { id: listModel; ListModel {} }

    property var win: null

    readonly property var defaults: ({
        page: 0, files_tab: 0, unread_count: 0, transfer_count: 0, update_version: "",
        pairing_code_text: "", phone_paired: false, phone_present: false, streaming: false,
        phone_card_state: 0, transfer_active: false, recv_dir_custom: false,
        webcam_registration_known: false, mic_cable_missing: false, phone_screen_open: false,
        brightness_available: false, conversation_title: "", conversation_can_reply: false,
        firewall_attention: false, usb_adapter_present: false, usb_adapter_up: false,
        latency_card_state: 0
    })
    readonly property var lists: ["activity_rows", "history_rows", "notification_rows",
                                  "phone_folder_rows", "conversation_buttons"]

    function init() {
        for (const name in defaults) MainWindow[name] = defaults[name]
        for (const name of lists) MainWindow[name] = null
        win = createTemporaryObject(mainComponent, null)
        win.show()
        waitForRendering(win.contentItem)
    }

    function cleanup() {
        for (const name in defaults) MainWindow[name] = defaults[name]
        for (const name of lists) MainWindow[name] = null
    }

    // The block's Loader, found through its enclosing blocks by name.
    function block(path) {
        let item = win.contentItem
        for (const name of path) {
            item = findChild(item, name)
            if (item === null) return null
        }
        return item
    }

    function exists(path) {
        const loader = block(path)
        return loader !== null && loader.item !== null
    }

    function set(values) {
        for (const name in values) MainWindow[name] = values[name]
    }

    function test_conditions_data() {
        const page = (k, extra) => Object.assign({ page: k }, extra || {})
        return [
            { tag: "Início marker", path: ["entry0", "badge"], prop: "unread_count", yes: [], no: [0, 3] },
            { tag: "Mensagens marker", path: ["entry1", "badge"], prop: "unread_count", yes: [1, 40], no: [0, -1] },
            { tag: "Arquivos marker", path: ["entry2", "badge"], prop: "transfer_count", yes: [1, 1000], no: [0, -1] },
            { tag: "Celular marker", path: ["entry3", "badge"], setup: { unread_count: 5, transfer_count: 5 }, prop: "page", yes: [], no: [2] },
            { tag: "Recursos marker", path: ["entry4", "badge"], setup: { unread_count: 5, transfer_count: 5 }, prop: "page", yes: [], no: [3] },
            { tag: "Sistema marker", path: ["entry5", "badge"], setup: { unread_count: 5, transfer_count: 5 }, prop: "page", yes: [], no: [4] },
            { tag: "Sobre marker", path: ["entry6", "badge"], setup: { unread_count: 5, transfer_count: 5 }, prop: "page", yes: [], no: [6] },
            { tag: "update banner", path: ["updateBanner"], prop: "update_version", yes: ["2.25.0", " "], no: [""] },
            { tag: "HomePage", path: ["page0"], prop: "page", yes: [0], no: [1, 7, -1] },
            { tag: "FilesPage", path: ["page1"], prop: "page", yes: [1], no: [0, 7, -1] },
            { tag: "PhonePage", path: ["page2"], prop: "page", yes: [2], no: [3, 7, -1] },
            { tag: "FeaturesPage", path: ["page3"], prop: "page", yes: [3], no: [4, 7, -1] },
            { tag: "MessagesPage", path: ["page5"], prop: "page", yes: [5], no: [1, 7, -1] },
            { tag: "AboutPage", path: ["page6"], prop: "page", yes: [6], no: [5, 7, -1] },
            { tag: "SystemPage", path: ["page4"], prop: "page", yes: [4], no: [6, 7, -1] },
            { tag: "pairing dialog", path: ["pairDialog"], prop: "pairing_code_text", yes: ["012 345"], no: [""] },

            { tag: "PairedBadge", path: ["PairedBadge"], setup: page(0), prop: "phone_paired", yes: [true], no: [false] },
            { tag: "PhoneSoundCard", path: ["PhoneSoundCard"], setup: page(0), prop: "phone_present", yes: [true], no: [false] },
            { tag: "SoundRateRow", path: ["PhoneSoundCard", "SoundRateRow"], setup: page(0, { phone_present: true }), prop: "streaming", yes: [true], no: [false] },
            { tag: "PhoneInfoHint", path: ["PhoneInfoHint"], setup: page(0), prop: "phone_card_state", yes: [0, 1, -1], no: [2, 3] },
            { tag: "PhoneInfoCard", path: ["PhoneInfoCard"], setup: page(0), prop: "phone_card_state", yes: [2], no: [0, 1, 3, -1] },
            { tag: "FilesPcTab", path: ["FilesPcTab"], setup: page(1), prop: "files_tab", yes: [0], no: [1, 2, -1] },
            { tag: "PhoneBrowser", path: ["PhoneBrowser"], setup: page(1), prop: "files_tab", yes: [1], no: [0, 2, -1] },
            { tag: "TransferProgressRow", path: ["FilesPcTab", "TransferProgressRow"], setup: page(1), prop: "transfer_active", yes: [true], no: [false] },
            { tag: "TransferProgressBar", path: ["FilesPcTab", "TransferProgressBar"], setup: page(1), prop: "transfer_active", yes: [true], no: [false] },
            { tag: "ReceivedFolderReset", path: ["FilesPcTab", "ReceivedFolderReset"], setup: page(1), prop: "recv_dir_custom", yes: [true], no: [false] },
            { tag: "Install32Button", path: ["Install32Button"], setup: page(3), prop: "webcam_registration_known", yes: [true], no: [false] },
            { tag: "InstallMicButton", path: ["InstallMicButton"], setup: page(3), prop: "mic_cable_missing", yes: [true], no: [false] },
            { tag: "SoundSettingsButton", path: ["SoundSettingsButton"], setup: page(3), prop: "mic_cable_missing", yes: [false], no: [true] },
            { tag: "AskPhoneButton", path: ["AskPhoneButton"], setup: page(3), prop: "phone_screen_open", yes: [false], no: [true] },
            { tag: "CloseMirrorButton", path: ["CloseMirrorButton"], setup: page(3), prop: "phone_screen_open", yes: [true], no: [false] },
            { tag: "DdcHint", path: ["DdcHint"], setup: page(3), prop: "brightness_available", yes: [false], no: [true] },
            { tag: "NoConversationPlaceholder", path: ["NoConversationPlaceholder"], setup: page(5), prop: "conversation_title", yes: [""], no: ["Ana", " "] },
            { tag: "ConversationPane", path: ["ConversationPane"], setup: page(5), prop: "conversation_title", yes: ["Ana", " "], no: [""] },
            { tag: "ReplyBox", path: ["ConversationPane", "ReplyBox"], setup: page(5, { conversation_title: "Ana" }), prop: "conversation_can_reply", yes: [true], no: [false] },
            { tag: "FirewallAllowButton", path: ["FirewallAllowButton"], setup: page(4), prop: "firewall_attention", yes: [true], no: [false] },
            { tag: "PcInternetRow", path: ["PcInternetRow"], setup: page(4, { phone_on_usb: true, usb_adapter_up: true }), prop: "usb_adapter_present", yes: [true], no: [false] },
            { tag: "UsePcInternetButton", path: ["PcInternetRow", "UsePcInternetButton"], setup: page(4, { usb_adapter_present: true }), prop: "usb_adapter_up", yes: [true], no: [false] },
            { tag: "PcInternetCond", path: ["PcInternetRow", "PcInternetCond"], setup: page(4, { usb_adapter_present: true }), prop: "usb_adapter_up", yes: [false], no: [true] },
            { tag: "LatencyReduceButton", path: ["LatencyReduceButton"], setup: page(4), prop: "latency_card_state", yes: [1], no: [0, 2, 3, -1] },
            { tag: "LatencyRestoreButton", path: ["LatencyRestoreButton"], setup: page(4), prop: "latency_card_state", yes: [2], no: [0, 1, 3, -1] },
            { tag: "LatencyCond", path: ["LatencyCond"], setup: page(4), prop: "latency_card_state", yes: [0], no: [1, 2, 3, -1] },
        ]
    }

    function test_conditions(data) {
        set(data.setup || {})
        for (const v of data.no) {
            MainWindow[data.prop] = v
            compare(exists(data.path), false, data.prop + " = " + v)
        }
        for (const v of data.yes) {
            MainWindow[data.prop] = v
            compare(exists(data.path), true, data.prop + " = " + v)
        }
        if (data.yes.length === 0) return

        // A local change survives an unchanged value and is gone after off/on.
        MainWindow[data.prop] = data.yes[0]
        const first = block(data.path).item
        first.objectName = "visited"
        MainWindow[data.prop] = data.yes[0]
        compare(block(data.path).item, first, "the same value keeps the block")
        MainWindow[data.prop] = data.no[0]
        compare(exists(data.path), false)
        MainWindow[data.prop] = data.yes[0]
        verify(exists(data.path))
        verify(block(data.path).item.objectName !== "visited", "built afresh")
    }

    // The microphone and phone-screen cards and the PC internet row always
    // show exactly one of their two blocks.
    function test_pairs_are_exclusive_data() {
        return [
            { tag: "microphone", page: 3, paths: [["InstallMicButton"], ["SoundSettingsButton"]], prop: "mic_cable_missing" },
            { tag: "phone screen", page: 3, paths: [["AskPhoneButton"], ["CloseMirrorButton"]], prop: "phone_screen_open" },
            { tag: "PC internet", page: 4, setup: { usb_adapter_present: true },
              paths: [["PcInternetRow", "UsePcInternetButton"], ["PcInternetRow", "PcInternetCond"]], prop: "usb_adapter_up" },
        ]
    }

    function test_pairs_are_exclusive(data) {
        set(Object.assign({ page: data.page }, data.setup || {}))
        for (const v of [false, true, false]) {
            MainWindow[data.prop] = v
            compare(data.paths.map(exists).filter(x => x).length, 1, data.prop + " = " + v)
        }
    }

    function test_lists_data() {
        return [
            { tag: "activity", page: 0, list: "activity_rows", empty: ["ActivityEmptyState"], row: "ActivityRow" },
            { tag: "history", page: 1, list: "history_rows", empty: ["FilesPcTab", "HistoryEmptyState"], row: "TransferHistoryRow" },
            { tag: "conversations", page: 5, list: "notification_rows", empty: ["MessagesEmptyState"], row: "ConversationRow" },
            { tag: "phone folder", page: 1, setup: { files_tab: 1 }, list: "phone_folder_rows", row: "PhoneEntryRow" },
            { tag: "action buttons", page: 5, setup: { conversation_title: "Ana", conversation_can_reply: true },
              list: "conversation_buttons", full: ["ConversationPane", "NotifActionRow"], row: "NotifActionButton" },
        ]
    }

    function rows(name) {
        const found = []
        const walk = (item) => {
            for (let i = 0; i < item.children.length; ++i) {
                const child = item.children[i]
                if (child.objectName === name) found.push(child)
                walk(child)
            }
        }
        walk(win.contentItem)
        return found
    }

    function checkEmpty(data, empty) {
        // Conditions on a row count follow once the model has finished its change.
        wait(0)
        if (data.empty) compare(exists(data.empty), empty, "empty state")
        if (data.full) compare(exists(data.full), !empty, "list block")
    }

    function test_lists(data) {
        set(Object.assign({ page: data.page }, data.setup || {}))
        // No model at all counts as an empty list.
        checkEmpty(data, true)
        compare(rows(data.row).length, 0)

        const model = createTemporaryObject(listModel, testCase)
        MainWindow[data.list] = model
        checkEmpty(data, true)
        model.append({ text: "a" })
        checkEmpty(data, false)
        compare(rows(data.row).length, 1)
        model.append({ text: "b" })
        model.insert(0, { text: "c" })
        compare(rows(data.row).length, 3)
        model.remove(0, 3)
        checkEmpty(data, true)
        compare(rows(data.row).length, 0)
        model.append({ text: "d" })
        model.clear()
        checkEmpty(data, true)
        model.append({ text: "e" })
        MainWindow[data.list] = null
        checkEmpty(data, true)
        compare(rows(data.row).length, 0)
    }

    function test_no_quick_reply_note_data() {
        return [
            { tag: "reply, no buttons", reply: true, buttons: 0, box: true, actions: false, note: false },
            { tag: "no reply, two buttons", reply: false, buttons: 2, box: false, actions: true, note: false },
            { tag: "reply and buttons", reply: true, buttons: 2, box: true, actions: true, note: false },
            { tag: "neither", reply: false, buttons: 0, box: false, actions: false, note: true },
        ]
    }

    function test_no_quick_reply_note(data) {
        set({ page: 5, conversation_title: "Ana", conversation_can_reply: data.reply })
        const model = createTemporaryObject(listModel, testCase)
        for (let i = 0; i < data.buttons; ++i) model.append({ text: "b" + i })
        MainWindow.conversation_buttons = model
        wait(0)
        compare([exists(["ConversationPane", "ReplyBox"]), exists(["ConversationPane", "NotifActionRow"]),
                 exists(["ConversationPane", "NoQuickReplyNote"])], [data.box, data.actions, data.note])
        compare(rows("NotifActionButton").length, data.buttons)
    }

    // The page beneath the dialog keeps its instance.
    function test_page_lives_under_the_dialog() {
        MainWindow.page = 2
        const page = block(["page2"]).item
        MainWindow.pairing_code_text = "012 345"
        verify(exists(["pairDialog"]))
        compare(block(["page2"]).item, page)
        MainWindow.pairing_code_text = ""
        compare(block(["page2"]).item, page)
    }
}
