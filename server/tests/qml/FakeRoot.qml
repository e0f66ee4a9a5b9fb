import QtQml

// Stands in for the window's root object in widget and page tests: every
// root property with its start value, every callback as a signal. A block
// under test is given this object where the window gives it the root;
// `calls` lists the callbacks raised, in order, each as [name, arguments...].
QtObject {
    id: root

    property real width: 960
    property real height: 620

    property int page: 0
    property int files_tab: 0
    property int messages_badge: unread_count
    property int files_badge: transfer_count
    property real page_area_width: width - 212
    property string reply_text: ""
    property bool require_pairing: true
    property bool clip_auto: true
    property bool remote_input: true
    property bool deck: true
    property bool notif_show: true
    property bool notif_sound: true
    property bool notif_calls: true
    property bool call_duck: true
    property bool call_pause: false
    property bool show_on_connect: false
    property bool modes_auto: true
    property bool mirror_topmost: false
    property bool mirror_control: true
    property bool phone_audio: true
    property bool laser: true
    property bool autostart: false
    property bool installed_by_setup: false
    property bool quit_armed: false
    property bool forget_armed: false
    property var activity_rows: []
    property var history_rows: []
    property var notification_rows: []
    property var phone_folder_rows: []
    property string phone_folder_path: ""
    property bool phone_folder_loading: false
    property bool phone_folder_failed: false
    property string phone_folder_summary: ""
    property real phone_folder_revision: 0
    property int monitor_brightness: 50
    property string language: ""
    property string language_label: ""
    property string server_version_text: ""
    property bool redraw_toggle: false
    property string status_detail: ""
    property string status_title: qsTr("Aguardando celular")
    property bool server_on: true
    property bool phone_present: false
    property bool phone_paired: false
    property string link_text: ""
    property string notice_text: ""
    property bool phone_app_update_ready: false
    property string phone_app_update_text: ""
    property string phone_app_version: ""
    property bool battery_charging: false
    property string battery_detail_text: ""
    property int battery_percent: -1
    property bool battery_saver: false
    property string memory_detail_text: ""
    property string memory_percent_text: "—"
    property real memory_used: -1
    property string network_text: ""
    property string phone_card_hint: ""
    property string phone_card_name: ""
    property int phone_card_state: 0
    property bool phone_on_usb: false
    property int signal_level: 0
    property string storage_detail_text: ""
    property string storage_free_text: "—"
    property real storage_used: -1
    property int thermal_level: 0
    property string thermal_text: ""
    property string capture_detail_text: ""
    property string capture_device_text: "—"
    property string stream_kbps_text: "—"
    property bool streaming: false
    property int latency_card_state: 0
    property string latency_chart: ""
    property string latency_text: "—"
    property bool phone_audio_on: false
    property string phone_audio_status: ""
    property string camera_mic_summary: ""
    property bool webcam_in_use: false
    property string webcam_line: ""
    property bool webcam_on: false
    property bool webcam_registration_known: false
    property string webcam_state_text: ""
    property bool mic_cable_missing: false
    property string mic_line: ""
    property string mic_state_text: ""
    property string screen_recording_text: ""
    property bool screen_recording: false
    property string webcam_recording_text: ""
    property bool webcam_recording: false
    property string mirror_hint: ""
    property bool phone_screen_open: false
    property bool find_phone_active: false
    property bool transfer_active: false
    property int transfer_count: 0
    property real transfer_detail_progress: 0
    property string transfer_detail_text: ""
    property string transfer_line: ""
    property bool transfer_not_sending: true
    property real transfer_progress: -1
    property string transfer_state_text: ""
    property string transfer_text: ""
    property string last_download_text: ""
    property bool last_download_ok: true
    property bool recv_dir_custom: false
    property string recv_dir_path: ""
    property string recv_dir_text: ""
    property string recv_stats_text: ""
    property string backup_dir_text: ""
    property string backup_stats_text: ""
    property string notifications_today: ""
    property string conversation_app: ""
    property var conversation_buttons: []
    property bool conversation_can_reply: false
    property string conversation_sent_reply: ""
    property string conversation_done_on_phone: ""
    property string conversation_text: ""
    property string conversation_time: ""
    property string conversation_title: ""
    property int selected_conversation: -1
    property int conversation_id: -1
    property int unread_count: 0
    property bool has_paired_phones: false
    property string pairing_code_text: ""
    property string pairing_detail_text: ""
    property string pairing_phone_name: ""
    property string pairing_status_text: ""
    property string pairing_text: ""
    property real pairing_time_left: 1
    property bool brightness_available: false
    property string mode_text: ""
    property int pc_mode: 0
    property string driver_switch_result: ""
    property bool driver_switch_running: false
    property bool low_latency_ok: false
    property string output_latency_text: ""
    property bool firewall_applying: false
    property bool firewall_attention: false
    property bool wifi_firewall_blocked: false
    property bool usb_adapter_present: false
    property bool usb_adapter_up: false
    property bool usb_metric_running: false
    property bool update_downloading: false
    property real update_progress: 0
    property string update_status_text: ""
    property string update_version: ""
    property int phone_log_count: 0
    property string version_text: ""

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
        "dismiss_notification", "press_notification_button", "nav_home", "nav_messages",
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
