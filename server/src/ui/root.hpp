// The window's root object: every property the pages bind to and every
// callback they raise, in one QObject that QML sees as the MainWindow
// singleton. Only the GUI thread touches it.
#pragma once

#include "app/pages.hpp"
#include "base/window_commands.hpp"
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
// start value. Like the window fields (ui/window_fields.hpp) and the kept
// switches (base/window_commands.hpp), each gets a getter, write_<name> and
// <name>Changed.
// messages_badge, files_badge, page_area_width, width and height are bound
// from Main.qml; width and height are the window's own size.
#define TORVI_ROOT_PROPERTIES(X) \
    X(int, page, 0) \
    X(int, files_tab, 0) \
    X(int, messages_badge, 0) \
    X(int, files_badge, 0) \
    X(double, page_area_width, 748) \
    X(QString, reply_text, QString()) \
    X(bool, reply_focus_wanted, false) \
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

// Every plain property, the root's own, the kept switches and the window
// fields, as
// TORVI_ROOT_EACH(type, name, start value) with TORVI_ROOT_EACH defined at
// the place of use.
#define TORVI_ROOT_FIELD(kind, n, v, ...) \
    TORVI_ROOT_EACH(TORVI_ROOT_TYPE(kind), n, (root_start<TORVI_ROOT_TYPE(kind)>(v)))
#define TORVI_ROOT_SWITCH(N, key, start) TORVI_ROOT_EACH(bool, key, start)
#define TORVI_ROOT_ALL                     \
    TORVI_ROOT_PROPERTIES(TORVI_ROOT_EACH) \
    TORVI_WINDOW_SWITCHES(TORVI_ROOT_SWITCH) \
    TORVI_WINDOW_FIELDS(TORVI_ROOT_FIELD)  \
    TORVI_WINDOW_VALUES(TORVI_ROOT_FIELD, TORVI_ROOT_FIELD)

// The callbacks the pages raise that no row of TORVI_WINDOW_COMMANDS posts
// as it comes: signal, then its parameters as (kind, name) in the kinds of
// the command members. The bridge handles them (ui/callbacks.cpp).
#define TORVI_ROOT_CALLBACKS(X)                      \
    X(switch_audio_driver_on)                        \
    X(switch_audio_driver_off)                       \
    X(open_link, (text, url))                        \
    X(open_phone_browser)                            \
    X(answer_pairing, (flag, accept))                \
    X(reply_to_notification, (id, id), (text, text)) \
    X(autostart_toggled, (flag, on))                 \
    X(language_changed, (text, code))                \
    X(quit)

// The sidebar's entries: the invokable, then the page it opens.
#define TORVI_ROOT_NAV(X)     \
    X(nav_home, Home)         \
    X(nav_messages, Messages) \
    X(nav_files, Files)       \
    X(nav_phone, Phone)       \
    X(nav_features, Features) \
    X(nav_system, System)     \
    X(nav_about, About)

// A command member's or callback parameter's type on the root's signal.
#define TORVI_ROOT_PARAM_TYPE_flag bool
#define TORVI_ROOT_PARAM_TYPE_index int
#define TORVI_ROOT_PARAM_TYPE_id qint64
#define TORVI_ROOT_PARAM_TYPE_small_id int
#define TORVI_ROOT_PARAM_TYPE_byte_2 int
#define TORVI_ROOT_PARAM_TYPE_byte_100 int
#define TORVI_ROOT_PARAM_TYPE_byte_255 int
#define TORVI_ROOT_PARAM_TYPE_text const QString&
#define TORVI_ROOT_PARAM(kind, n, v) TORVI_ROOT_PARAM_TYPE_##kind n
#define TORVI_ROOT_CALLBACK_PARAM(kind, n) TORVI_ROOT_PARAM_TYPE_##kind n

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
#define TORVI_ROOT_NAV_ENTRY(n, p) \
    Q_INVOKABLE void n() { write_page(app::Pages::p); }
    TORVI_ROOT_NAV(TORVI_ROOT_NAV_ENTRY)
#undef TORVI_ROOT_NAV_ENTRY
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

    // Callbacks that the bridge handles (connected once, at start): one per
    // command row that has one, then the root's own.
#define TORVI_ROOT_COMMAND(N, ...) void TORVI_HEAD(__VA_ARGS__)(TORVI_MEMBER_LIST(TORVI_ROOT_PARAM, __VA_ARGS__));
#define TORVI_ROOT_SWITCH_SIGNAL(N, key, start) void set_##key(bool on);
    TORVI_WINDOW_COMMANDS(TORVI_ROOT_COMMAND, TORVI_ROOT_SWITCH_SIGNAL, TORVI_NO_COMMAND)
#undef TORVI_ROOT_COMMAND
#undef TORVI_ROOT_SWITCH_SIGNAL
#define TORVI_ROOT_CALLBACK(...) \
    void TORVI_HEAD(__VA_ARGS__)(TORVI_MEMBER_LIST(TORVI_ROOT_CALLBACK_PARAM, __VA_ARGS__));
    TORVI_ROOT_CALLBACKS(TORVI_ROOT_CALLBACK)
#undef TORVI_ROOT_CALLBACK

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
