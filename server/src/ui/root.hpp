// The window's root object: every property the pages bind to and every
// callback they raise, in one QObject that QML sees as the MainWindow
// singleton. Only the GUI thread touches it.
#pragma once

#include "app/pages.hpp"
#include "ui/window_fields.hpp"

#include <QAbstractItemModel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringListModel>
#include <QTimer>

#include <type_traits>

namespace torvi::ui {

// The window's own plain properties, which no snapshot writes: type, name,
// start value. Like the window fields (ui/window_fields.hpp), each gets a
// getter, write_<name> and <name>Changed.
// messages_badge, files_badge, page_area_width, width and height are bound
// from Main.qml; width and height are the window's own size.
#define TORVI_ROOT_PROPERTIES(X) \
    X(int, page, 0) \
    X(int, files_tab, 0) \
    X(int, messages_badge, 0) \
    X(int, files_badge, 0) \
    X(double, page_area_width, 748) \
    X(QString, reply_text, QString()) \
    X(bool, require_pairing, true) \
    X(bool, clip_auto, true) \
    X(bool, remote_input, true) \
    X(bool, deck, true) \
    X(bool, notif_show, true) \
    X(bool, notif_sound, true) \
    X(bool, notif_calls, true) \
    X(bool, call_duck, true) \
    X(bool, call_pause, false) \
    X(bool, show_on_connect, false) \
    X(bool, modes_auto, true) \
    X(bool, mirror_topmost, false) \
    X(bool, mirror_control, true) \
    X(bool, phone_audio, true) \
    X(bool, laser, true) \
    X(bool, autostart, false) \
    X(bool, installed_by_setup, false) \
    X(bool, quit_armed, false) \
    X(bool, tray_available, true) \
    X(bool, forget_armed, false) \
    X(QString, phone_folder_path, QString()) \
    X(bool, phone_folder_loading, false) \
    X(bool, phone_folder_failed, false) \
    X(QString, phone_folder_summary, QString()) \
    X(qint64, phone_folder_revision, 0) \
    X(int, monitor_brightness, 50) \
    X(QString, language, QString()) \
    X(QString, language_label, QString()) \
    X(QString, server_version_text, QString()) \
    X(bool, redraw_toggle, false) \
    X(QString, last_download_text, QString()) \
    X(bool, last_download_ok, true) \
    X(QString, notifications_today, QString()) \
    X(QString, conversation_app, QString()) \
    X(bool, conversation_can_reply, false) \
    X(QString, conversation_sent_reply, QString()) \
    X(QString, conversation_done_on_phone, QString()) \
    X(QString, conversation_text, QString()) \
    X(QString, conversation_time, QString()) \
    X(QString, conversation_title, QString()) \
    X(qint64, selected_conversation, -1) \
    X(qint64, conversation_id, -1) \
    X(int, unread_count, 0) \
    X(double, width, 960) \
    X(double, height, 620)

// The list properties; none written gives back an empty list.
#define TORVI_ROOT_LISTS(X) \
    X(activity_rows) \
    X(history_rows) \
    X(notification_rows) \
    X(phone_folder_rows) \
    X(conversation_buttons)

// A window field's type on the root, and its start value: an empty text is
// the null QString.
#define TORVI_ROOT_TYPE_bool bool
#define TORVI_ROOT_TYPE_int int
#define TORVI_ROOT_TYPE_double double
#define TORVI_ROOT_TYPE_text QString
#define TORVI_ROOT_TYPE_tr_text QString
#define TORVI_ROOT_TYPE(kind) TORVI_ROOT_TYPE_##kind

template <class T, class V>
T root_start(V v) {
    if constexpr (std::is_same_v<T, QString>) return *v ? QString::fromUtf8(v) : QString();
    else return T(v);
}

// Every plain property, the root's own and the window fields, as
// TORVI_ROOT_EACH(type, name, start value) with TORVI_ROOT_EACH defined at
// the place of use.
#define TORVI_ROOT_FIELD(kind, n, v, ...) \
    TORVI_ROOT_EACH(TORVI_ROOT_TYPE(kind), n, (root_start<TORVI_ROOT_TYPE(kind)>(v)))
#define TORVI_ROOT_ALL                 \
    TORVI_ROOT_PROPERTIES(TORVI_ROOT_EACH) \
    TORVI_WINDOW_FIELDS(TORVI_ROOT_FIELD)  \
    TORVI_WINDOW_VALUES(TORVI_ROOT_FIELD, TORVI_ROOT_FIELD)

class WindowRoot final : public QObject {
    Q_OBJECT

#define TORVI_ROOT_EACH(T, n, v) Q_PROPERTY(T n READ n WRITE write_##n NOTIFY n##Changed)
    TORVI_ROOT_ALL
#undef TORVI_ROOT_EACH
#define TORVI_ROOT_DECLARE(n) Q_PROPERTY(QAbstractItemModel* n READ n WRITE write_##n NOTIFY n##Changed)
    TORVI_ROOT_LISTS(TORVI_ROOT_DECLARE)
#undef TORVI_ROOT_DECLARE
    // The translated "Aguardando celular" until something is written.
    Q_PROPERTY(QString status_title READ status_title WRITE write_status_title NOTIFY status_titleChanged)

public:
    explicit WindowRoot(QObject* parent = nullptr);

#define TORVI_ROOT_EACH(T, n, v)              \
    T n() const { return n##_; }              \
    void write_##n(const T& value) {          \
        if (n##_ == value) return;            \
        n##_ = value;                         \
        emit n##Changed();                    \
    }
    TORVI_ROOT_ALL
#undef TORVI_ROOT_EACH
#define TORVI_ROOT_ACCESS(n)                                         \
    QAbstractItemModel* n() const { return n##_ ? n##_.data() : &n##_empty_; } \
    void write_##n(QAbstractItemModel* model) {                      \
        if (n##_ == model) return;                                   \
        n##_ = model;                                                \
        emit n##Changed();                                           \
    }
    TORVI_ROOT_LISTS(TORVI_ROOT_ACCESS)
#undef TORVI_ROOT_ACCESS

    QString status_title() const;
    void write_status_title(const QString& value);

    // The sidebar entries, the server switch and the confirmation timer are
    // handled here rather than by the bridge.
    Q_INVOKABLE void nav_home() { write_page(app::Pages::Home); }
    Q_INVOKABLE void nav_messages() { write_page(app::Pages::Messages); }
    Q_INVOKABLE void nav_files() { write_page(app::Pages::Files); }
    Q_INVOKABLE void nav_phone() { write_page(app::Pages::Phone); }
    Q_INVOKABLE void nav_features() { write_page(app::Pages::Features); }
    Q_INVOKABLE void nav_system() { write_page(app::Pages::System); }
    Q_INVOKABLE void nav_about() { write_page(app::Pages::About); }
    Q_INVOKABLE void server_switch_toggled(bool on);
    Q_INVOKABLE void clear_confirmations();

    // Runs while either confirmation is armed; not restarted by a second arming.
    const QTimer& confirmation_timer() const { return confirm_timer_; }

    // The language changed: texts the root builds itself follow.
    void retranslate();

signals:
#define TORVI_ROOT_EACH(T, n, v) void n##Changed();
    TORVI_ROOT_ALL
#undef TORVI_ROOT_EACH
#define TORVI_ROOT_SIGNAL(n) void n##Changed();
    TORVI_ROOT_LISTS(TORVI_ROOT_SIGNAL)
#undef TORVI_ROOT_SIGNAL
    void status_titleChanged();

    // Callbacks that the bridge handles (connected once, at start).
    void toggle_server();
    void set_virtual_webcam(bool on);
    void register_webcam32();
    void save_diagnostics();
    void install_virtual_mic();
    void allow_firewall();
    void switch_audio_driver_on();
    void switch_audio_driver_off();
    void use_pc_internet();
    void run_update();
    void open_document(int which);
    void open_link(const QString& url);
    void pick_files_to_send();
    void open_received_folder();
    void open_backup_folder();
    void pick_receive_folder();
    void reset_receive_folder();
    void show_history_item(int index, qint64 record_id);
    void cancel_transfer();
    void open_phone_browser();
    void reload_phone_folder();
    void phone_folder_up();
    void open_phone_entry(int index, const QString& name, qint64 revision);
    void fetch_phone_file(int index, bool open, const QString& name, qint64 revision);
    void answer_pairing(bool accept);
    void forget_pairings();
    void find_phone(bool ring);
    void send_test_notification();
    void set_remote_input(bool on);
    void set_require_pairing(bool on);
    void set_clip_auto(bool on);
    void set_deck(bool on);
    void set_notif_show(bool on);
    void set_notif_sound(bool on);
    void set_notif_calls(bool on);
    void set_call_duck(bool on);
    void set_call_pause(bool on);
    void set_show_on_connect(bool on);
    void set_modes_auto(bool on);
    void autostart_toggled(bool on);
    void language_changed(const QString& code);
    void quit();
    void set_mirror_topmost(bool on);
    void set_mirror_control(bool on);
    void set_phone_audio(bool on);
    void set_laser(bool on);
    void set_recording(bool on);
    void turn_off_monitor();
    void set_monitor_brightness(int percent);
    void open_phone_screen();
    void close_phone_screen();
    void open_sound_settings();
    void send_clipboard();
    void set_pc_sound(bool on);
    void reply_to_notification(qint64 id, const QString& text);
    void dismiss_notification(qint64 id);
    void read_notice(int id);
    void press_notification_button(qint64 id, int button);

private:
    void sync_confirmation_timer();

#define TORVI_ROOT_EACH(T, n, v) T n##_ = v;
    TORVI_ROOT_ALL
#undef TORVI_ROOT_EACH
#define TORVI_ROOT_MEMBER(n)       \
    QPointer<QAbstractItemModel> n##_; \
    mutable QStringListModel n##_empty_;
    TORVI_ROOT_LISTS(TORVI_ROOT_MEMBER)
#undef TORVI_ROOT_MEMBER
    QString status_title_;
    bool status_title_written_ = false;
    QTimer confirm_timer_;
};

// Makes `root` the MainWindow singleton of every QML engine created from now
// on (import Torvi). None withdraws it.
void expose_root(WindowRoot* root);
WindowRoot* exposed_root();

}  // namespace torvi::ui
