import QtQml
import TorviFake

// Stands in for the window's root object in widget and page tests: every
// root property with its start value, every callback as a signal. A block
// under test is given this object where the window gives it the root;
// `calls` lists the callbacks raised, in order, each as [name, arguments...].
// Its properties are written at build time from the root's declarations
// (root_properties.py); here stand only the bindings Main.qml gives some of
// them and the title the root translates itself.
RootProperties {
    id: root

    messages_badge: unread_count
    files_badge: transfer_count
    page_area_width: width - 212
    property string status_title: qsTr("Aguardando celular")

    signal toggle_server()
    signal set_virtual_webcam(bool on)
    signal register_webcam32()
    signal save_diagnostics()
    signal install_virtual_mic()
    signal allow_firewall()
    signal switch_audio_driver_on()
    signal switch_audio_driver_off()
    signal use_pc_internet()
    signal run_update()
    signal open_document(int which)
    signal open_link(string url)
    signal pick_files_to_send()
    signal open_received_folder()
    signal open_backup_folder()
    signal pick_receive_folder()
    signal reset_receive_folder()
    signal show_history_item(int index, real record_id)
    signal cancel_transfer()
    signal open_phone_browser()
    signal reload_phone_folder()
    signal phone_folder_up()
    signal open_phone_entry(int index, string name, real revision)
    signal fetch_phone_file(int index, bool open, string name, real revision)
    signal answer_pairing(bool accept)
    signal forget_pairings()
    signal find_phone(bool ring)
    signal send_test_notification()
    signal set_remote_input(bool on)
    signal set_require_pairing(bool on)
    signal set_clip_auto(bool on)
    signal set_deck(bool on)
    signal set_notif_show(bool on)
    signal set_notif_sound(bool on)
    signal set_notif_calls(bool on)
    signal set_call_duck(bool on)
    signal set_call_pause(bool on)
    signal set_show_on_connect(bool on)
    signal set_modes_auto(bool on)
    signal autostart_toggled(bool on)
    signal language_changed(string code)
    signal quit()
    signal set_mirror_topmost(bool on)
    signal set_mirror_control(bool on)
    signal set_phone_audio(bool on)
    signal set_laser(bool on)
    signal set_recording(bool on)
    signal turn_off_monitor()
    signal set_monitor_brightness(int percent)
    signal open_phone_screen()
    signal close_phone_screen()
    signal open_sound_settings()
    signal send_clipboard()
    signal set_pc_sound(bool on)
    signal reply_to_notification(int id, string text)
    signal dismiss_notification(int id)
    signal read_notice(int id)
    signal press_notification_button(int id, int button)
    signal nav_home()
    signal nav_messages()
    signal nav_files()
    signal nav_phone()
    signal nav_features()
    signal nav_system()
    signal nav_about()
    signal server_switch_toggled(bool on)

    property var calls: []
    function clear_calls() { calls = [] }

    readonly property var _callbacks: [
        "toggle_server", "set_virtual_webcam", "register_webcam32", "save_diagnostics",
        "install_virtual_mic", "allow_firewall", "switch_audio_driver_on",
        "switch_audio_driver_off", "use_pc_internet", "run_update", "open_document", "open_link",
        "pick_files_to_send", "open_received_folder", "open_backup_folder", "pick_receive_folder",
        "reset_receive_folder", "show_history_item", "cancel_transfer", "open_phone_browser",
        "reload_phone_folder", "phone_folder_up", "open_phone_entry", "fetch_phone_file",
        "answer_pairing", "forget_pairings", "find_phone", "send_test_notification",
        "set_remote_input", "set_require_pairing", "set_clip_auto", "set_deck", "set_notif_show",
        "set_notif_sound", "set_notif_calls", "set_call_duck", "set_call_pause",
        "set_show_on_connect", "set_modes_auto", "autostart_toggled", "language_changed", "quit",
        "set_mirror_topmost", "set_mirror_control", "set_phone_audio", "set_laser", "set_recording",
        "turn_off_monitor", "set_monitor_brightness", "open_phone_screen", "close_phone_screen",
        "open_sound_settings", "send_clipboard", "set_pc_sound", "reply_to_notification",
        "dismiss_notification", "read_notice", "press_notification_button", "nav_home", "nav_messages",
        "nav_files", "nav_phone", "nav_features", "nav_system", "nav_about", "server_switch_toggled"
    ]
    Component.onCompleted: {
        for (const name of _callbacks)
            root[name].connect((...args) => root.calls.push([name, ...args]))
        // What the root answers itself, after the call is recorded.
        const pages = { nav_home: 0, nav_files: 1, nav_phone: 2, nav_features: 3, nav_system: 4,
                        nav_messages: 5, nav_about: 6 }
        for (const name in pages)
            root[name].connect(() => { root.page = pages[name] })
        server_switch_toggled.connect(() => root.toggle_server())
    }
}
