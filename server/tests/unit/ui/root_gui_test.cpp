// The root object: every property with its start value, the change signals,
// the callbacks the pages raise and the confirmation timer.
#include "base/i18n.hpp"
#include "ui/root.hpp"

#include <QMetaProperty>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <functional>

using torvi::ui::WindowRoot;
namespace i18n = torvi::i18n;

namespace {

struct Start {
    const char* name;
    QVariant value;  // invalid: a list model, which starts empty
};

const Start starts[] = {
    {"page", QVariant(0)},
    {"files_tab", QVariant(0)},
    {"messages_badge", QVariant(0)},
    {"files_badge", QVariant(0)},
    {"page_area_width", QVariant(748.0)},
    {"reply_text", QVariant(QString())},
    {"require_pairing", QVariant(true)},
    {"clip_auto", QVariant(true)},
    {"remote_input", QVariant(true)},
    {"deck", QVariant(true)},
    {"notif_show", QVariant(true)},
    {"notif_sound", QVariant(true)},
    {"notif_calls", QVariant(true)},
    {"call_duck", QVariant(true)},
    {"call_pause", QVariant(false)},
    {"show_on_connect", QVariant(false)},
    {"modes_auto", QVariant(true)},
    {"mirror_topmost", QVariant(false)},
    {"mirror_control", QVariant(true)},
    {"phone_audio", QVariant(true)},
    {"laser", QVariant(true)},
    {"autostart", QVariant(false)},
    {"installed_by_setup", QVariant(false)},
    {"quit_armed", QVariant(false)},
    {"tray_available", QVariant(true)},
    {"forget_armed", QVariant(false)},
    {"activity_rows", QVariant()},
    {"history_rows", QVariant()},
    {"notification_rows", QVariant()},
    {"phone_folder_rows", QVariant()},
    {"phone_folder_path", QVariant(QString())},
    {"phone_folder_loading", QVariant(false)},
    {"phone_folder_failed", QVariant(false)},
    {"phone_folder_summary", QVariant(QString())},
    {"phone_folder_revision", QVariant(qint64(0))},
    {"monitor_brightness", QVariant(50)},
    {"language", QVariant(QString())},
    {"language_label", QVariant(QString())},
    {"server_version_text", QVariant(QString())},
    {"redraw_toggle", QVariant(false)},
    {"status_detail", QVariant(QString())},
    {"status_title", QVariant(QStringLiteral("Aguardando celular"))},
    {"server_on", QVariant(true)},
    {"phone_present", QVariant(false)},
    {"phone_paired", QVariant(false)},
    {"link_text", QVariant(QString())},
    {"notice_text", QVariant(QString())},
    {"unread_notice", QVariant(QString())},
    {"unread_notice_id", QVariant(0)},
    {"send_menu_entry", QVariant(QString())},
    {"phone_app_update_ready", QVariant(false)},
    {"phone_app_update_text", QVariant(QString())},
    {"phone_app_version", QVariant(QString())},
    {"battery_charging", QVariant(false)},
    {"battery_detail_text", QVariant(QString())},
    {"battery_percent", QVariant(-1)},
    {"battery_saver", QVariant(false)},
    {"memory_detail_text", QVariant(QString())},
    {"memory_percent_text", QVariant(QStringLiteral("—"))},
    {"memory_used", QVariant(-1.0)},
    {"network_text", QVariant(QString())},
    {"phone_card_hint", QVariant(QString())},
    {"phone_card_name", QVariant(QString())},
    {"phone_card_state", QVariant(0)},
    {"phone_on_usb", QVariant(false)},
    {"signal_level", QVariant(0)},
    {"storage_detail_text", QVariant(QString())},
    {"storage_free_text", QVariant(QStringLiteral("—"))},
    {"storage_used", QVariant(-1.0)},
    {"thermal_level", QVariant(0)},
    {"thermal_text", QVariant(QString())},
    {"capture_detail_text", QVariant(QString())},
    {"capture_device_text", QVariant(QStringLiteral("—"))},
    {"stream_kbps_text", QVariant(QStringLiteral("—"))},
    {"streaming", QVariant(false)},
    {"latency_card_state", QVariant(0)},
    {"latency_chart", QVariant(QString())},
    {"latency_text", QVariant(QStringLiteral("—"))},
    {"phone_audio_on", QVariant(false)},
    {"phone_audio_status", QVariant(QString())},
    {"camera_mic_summary", QVariant(QString())},
    {"webcam_in_use", QVariant(false)},
    {"webcam_line", QVariant(QString())},
    {"webcam_on", QVariant(false)},
    {"toast_reply_offer", QVariant(0)},
    {"webcam_registration_known", QVariant(false)},
    {"webcam_state_text", QVariant(QString())},
    {"mic_cable_missing", QVariant(false)},
    {"mic_line", QVariant(QString())},
    {"mic_state_text", QVariant(QString())},
    {"screen_recording_text", QVariant(QString())},
    {"screen_recording", QVariant(false)},
    {"webcam_recording_text", QVariant(QString())},
    {"webcam_recording", QVariant(false)},
    {"mirror_hint", QVariant(QString())},
    {"phone_screen_open", QVariant(false)},
    {"find_phone_active", QVariant(false)},
    {"transfer_active", QVariant(false)},
    {"transfer_waiting", QVariant(false)},
    {"transfer_count", QVariant(0)},
    {"transfer_detail_progress", QVariant(0.0)},
    {"transfer_detail_text", QVariant(QString())},
    {"transfer_line", QVariant(QString())},
    {"transfer_not_sending", QVariant(true)},
    {"transfer_progress", QVariant(-1.0)},
    {"transfer_state_text", QVariant(QString())},
    {"transfer_text", QVariant(QString())},
    {"last_download_text", QVariant(QString())},
    {"last_download_ok", QVariant(true)},
    {"recv_dir_custom", QVariant(false)},
    {"recv_dir_path", QVariant(QString())},
    {"recv_dir_text", QVariant(QString())},
    {"recv_stats_text", QVariant(QString())},
    {"backup_dir_text", QVariant(QString())},
    {"backup_stats_text", QVariant(QString())},
    {"notifications_today", QVariant(QString())},
    {"conversation_app", QVariant(QString())},
    {"conversation_buttons", QVariant()},
    {"conversation_can_reply", QVariant(false)},
    {"conversation_sent_reply", QVariant(QString())},
    {"conversation_done_on_phone", QVariant(QString())},
    {"conversation_text", QVariant(QString())},
    {"conversation_time", QVariant(QString())},
    {"conversation_title", QVariant(QString())},
    {"selected_conversation", QVariant(qint64(-1))},
    {"conversation_id", QVariant(qint64(-1))},
    {"unread_count", QVariant(0)},
    {"has_paired_phones", QVariant(false)},
    {"pairing_code_text", QVariant(QString())},
    {"pairing_detail_text", QVariant(QString())},
    {"pairing_phone_name", QVariant(QString())},
    {"pairing_status_text", QVariant(QString())},
    {"pairing_text", QVariant(QString())},
    {"pairing_time_left", QVariant(1.0)},
    {"brightness_available", QVariant(false)},
    {"mode_text", QVariant(QString())},
    {"pc_mode", QVariant(0)},
    {"pc_mode_blind_spot", QVariant(QString())},
    {"driver_switch_result", QVariant(QString())},
    {"driver_switch_running", QVariant(false)},
    {"low_latency_ok", QVariant(false)},
    {"output_latency_text", QVariant(QString())},
    {"output_name", QVariant(QString())},
    {"firewall_applying", QVariant(false)},
    {"firewall_attention", QVariant(false)},
    {"wifi_firewall_blocked", QVariant(false)},
    {"firewall_reader", QVariant(0)},
    {"usb_adapter_present", QVariant(false)},
    {"usb_adapter_up", QVariant(false)},
    {"usb_metric_running", QVariant(false)},
    {"update_check_failed", QVariant(false)},
    {"update_checked", QVariant(false)},
    {"update_downloading", QVariant(false)},
    {"update_progress", QVariant(0.0)},
    {"update_status_text", QVariant(QString())},
    {"update_version", QVariant(QString())},
    {"phone_log_count", QVariant(0)},
    {"monitor_failure", QVariant(QString())},
    {"mirror_failure", QVariant(QString())},
    {"laser_failure", QVariant(QString())},
    {"remote_input_failure", QVariant(QString())},
    {"deck_failure", QVariant(QString())},
    {"clip_auto_failure", QVariant(QString())},
    {"diagnostics_hint", QVariant(QString())},
    {"files_answer", QVariant(QString())},
    {"files_answer_ok", QVariant(false)},
    {"about_answer", QVariant(QString())},
    {"about_answer_ok", QVariant(false)},
    {"system_answer", QVariant(QString())},
    {"system_answer_ok", QVariant(false)},
    {"webcam_answer", QVariant(QString())},
    {"webcam_answer_ok", QVariant(false)},
    {"monitor_answer", QVariant(QString())},
    {"monitor_answer_ok", QVariant(false)},
    {"screen_answer", QVariant(QString())},
    {"screen_answer_ok", QVariant(false)},
    {"messages_answer", QVariant(QString())},
    {"messages_answer_ok", QVariant(false)},
    {"version_text", QVariant(QString())},
    // Not declared by the window's own list, but read by the pages: its size.
    {"width", QVariant(960.0)},
    {"height", QVariant(620.0)},
};

TEST(WindowRoot, EveryPropertyStartsWithItsValue) {
    i18n::init_language("pt");
    WindowRoot root;
    const QMetaObject* mo = root.metaObject();
    EXPECT_EQ(mo->propertyCount() - mo->propertyOffset(), static_cast<int>(std::size(starts)));
    for (const auto& s : starts) {
        SCOPED_TRACE(s.name);
        const int at = mo->indexOfProperty(s.name);
        ASSERT_GE(at, 0);
        const QMetaProperty p = mo->property(at);
        EXPECT_TRUE(p.isWritable());
        EXPECT_TRUE(p.hasNotifySignal());
        EXPECT_EQ(QString::fromLatin1(p.notifySignal().name()), QString::fromLatin1(s.name) + "Changed");
        const QVariant got = p.read(&root);
        if (!s.value.isValid()) {
            auto* model = got.value<QAbstractItemModel*>();
            ASSERT_NE(model, nullptr);
            EXPECT_EQ(model->rowCount(), 0);
            continue;
        }
        EXPECT_EQ(got.metaType(), s.value.metaType());
        EXPECT_EQ(got, s.value);
    }
}

// One property of each kind: an equal write changes nothing, a new value
// emits once.
TEST(WindowRoot, EqualWritesEmitNothing) {
    WindowRoot root;
    struct Case {
        const char* name;
        QVariant other;
    };
    const Case cases[] = {
        {"clip_auto", false},
        {"page", 3},
        {"transfer_progress", 0.5},
        {"latency_text", QStringLiteral("12,3 ms")},
        {"reply_text", QStringLiteral("oi")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QMetaProperty p = root.metaObject()->property(root.metaObject()->indexOfProperty(c.name));
        QSignalSpy spy(&root, p.notifySignal());
        const QVariant start = p.read(&root);
        p.write(&root, start);
        EXPECT_EQ(spy.count(), 0);
        p.write(&root, c.other);
        EXPECT_EQ(spy.count(), 1);
        p.write(&root, c.other);
        EXPECT_EQ(spy.count(), 1);
        EXPECT_EQ(p.read(&root), c.other);
    }
}

TEST(WindowRoot, ListPropertiesKeepTheirModelAndFallBackToEmpty) {
    WindowRoot root;
    QStringListModel buttons(QStringList{"Responder", "Marcar como lida"});
    QSignalSpy spy(&root, &WindowRoot::conversation_buttonsChanged);
    root.write_conversation_buttons(&buttons);
    root.write_conversation_buttons(&buttons);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(root.conversation_buttons()->rowCount(), 2);
    root.write_conversation_buttons(nullptr);
    EXPECT_EQ(root.conversation_buttons()->rowCount(), 0);
    // The five lists never share their empty model.
    EXPECT_NE(root.activity_rows(), root.history_rows());
}

TEST(WindowRoot, StatusTitleKeepsAnyWrittenValue) {
    i18n::init_language("pt");
    WindowRoot root;
    QSignalSpy spy(&root, &WindowRoot::status_titleChanged);
    EXPECT_EQ(root.status_title(), "Aguardando celular");

    i18n::init_language("fr");
    root.retranslate();
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(root.status_title(), "En attente du téléphone");

    root.write_status_title(QString());
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(root.status_title(), QString());
    root.retranslate();
    i18n::init_language("pt");
    root.retranslate();
    EXPECT_EQ(root.status_title(), QString());
    EXPECT_EQ(spy.count(), 2);
}

TEST(WindowRoot, EveryCallbackIsASignalWithItsArguments) {
    const char* const callbacks[] = {
        "toggle_server()", "set_virtual_webcam(bool)", "register_webcam32()", "save_diagnostics()",
        "install_virtual_mic()", "allow_firewall()", "switch_audio_driver_on()", "switch_audio_driver_off()",
        "use_pc_internet()", "run_update()", "open_document(int)", "open_link(QString)", "pick_files_to_send()",
        "open_received_folder()", "open_backup_folder()", "pick_receive_folder()", "reset_receive_folder()",
        "show_history_item(int,qlonglong)", "cancel_transfer()", "open_phone_browser()", "reload_phone_folder()",
        "phone_folder_up()", "open_phone_entry(int,QString,qlonglong)", "fetch_phone_file(int,bool,QString,qlonglong)", "answer_pairing(bool)",
        "forget_pairings()", "find_phone(bool)", "send_test_notification()", "set_remote_input(bool)",
        "set_require_pairing(bool)", "set_clip_auto(bool)", "set_deck(bool)", "set_notif_show(bool)",
        "set_notif_sound(bool)", "set_notif_calls(bool)", "set_call_duck(bool)", "set_call_pause(bool)",
        "set_show_on_connect(bool)", "set_modes_auto(bool)", "autostart_toggled(bool)", "language_changed(QString)",
        "quit()", "set_mirror_topmost(bool)", "set_mirror_control(bool)", "set_phone_audio(bool)", "set_laser(bool)",
        "set_recording(bool)", "turn_off_monitor()", "set_monitor_brightness(int)", "open_phone_screen()",
        "close_phone_screen()", "open_sound_settings()", "send_clipboard()", "set_pc_sound(bool)",
        "reply_to_notification(qlonglong,QString)", "dismiss_notification(qlonglong)",
        "press_notification_button(qlonglong,int)",
    };
    EXPECT_EQ(std::size(callbacks), 57u);
    const QMetaObject& mo = WindowRoot::staticMetaObject;
    for (const char* c : callbacks) EXPECT_GE(mo.indexOfSignal(c), 0) << c;
    const char* const internal[] = {"nav_home()",   "nav_messages()", "nav_files()",
                                    "nav_phone()",  "nav_features()", "nav_system()",
                                    "nav_about()",  "server_switch_toggled(bool)", "clear_confirmations()"};
    for (const char* c : internal) EXPECT_GE(mo.indexOfMethod(c), 0) << c;
}

TEST(WindowRoot, SidebarEntriesAndServerSwitch) {
    WindowRoot root;
    const std::pair<std::function<void()>, int> entries[] = {
        {[&] { root.nav_messages(); }, 5}, {[&] { root.nav_files(); }, 1},   {[&] { root.nav_phone(); }, 2},
        {[&] { root.nav_features(); }, 3}, {[&] { root.nav_system(); }, 4},  {[&] { root.nav_about(); }, 6},
        {[&] { root.nav_home(); }, 0},
    };
    for (const auto& [click, page] : entries) {
        click();
        EXPECT_EQ(root.page(), page);
    }
    QSignalSpy toggles(&root, &WindowRoot::toggle_server);
    root.server_switch_toggled(false);
    root.server_switch_toggled(true);
    EXPECT_EQ(toggles.count(), 2);
}

TEST(WindowRoot, ConfirmationTimerRunsOncePerArming) {
    WindowRoot root;
    const QTimer& timer = root.confirmation_timer();
    EXPECT_FALSE(timer.isActive());
    EXPECT_EQ(timer.interval(), 4000);

    root.write_quit_armed(true);
    ASSERT_TRUE(timer.isActive());
    const int first = timer.timerId();
    root.write_forget_armed(true);  // gets only what is left of the running 4 s
    EXPECT_EQ(timer.timerId(), first);

    // Firing disarms both, and the quit confirmation is the last one cleared.
    QList<QString> order;
    QObject::connect(&root, &WindowRoot::forget_armedChanged, [&] { order << "forget"; });
    QObject::connect(&root, &WindowRoot::quit_armedChanged, [&] { order << "quit"; });
    QMetaObject::invokeMethod(const_cast<QTimer*>(&timer), "timeout", Qt::DirectConnection);
    EXPECT_FALSE(root.quit_armed());
    EXPECT_FALSE(root.forget_armed());
    EXPECT_EQ(order, (QList<QString>{"forget", "quit"}));
    EXPECT_FALSE(timer.isActive());

    // A page that disarms itself stops it too.
    root.write_forget_armed(true);
    root.write_forget_armed(false);
    EXPECT_FALSE(timer.isActive());
}

}  // namespace
