#include "ui/callbacks.hpp"

#include "base/i18n.hpp"
#include "base/owner.hpp"
#include "ui/root.hpp"

#include <algorithm>
#include <memory>

namespace torvi::ui {
namespace {

std::uint64_t index_arg(int v) { return static_cast<std::uint64_t>(std::max(v, 0)); }

std::uint64_t id_arg(qint64 v) { return static_cast<std::uint64_t>(std::max<qint64>(v, 0)); }

std::uint8_t byte_arg(int v, int hi) { return static_cast<std::uint8_t>(std::clamp(v, 0, hi)); }

}  // namespace

std::optional<std::string> link_to_open(std::string_view url) {
    if (url.size() >= 8 && url.starts_with("https://")) return i18n::localize_site_url(url);
    const std::string& mail = owner::texts().support_mail;
    if (!mail.empty() && url == mail) return std::string(url);
    return std::nullopt;
}

std::optional<std::uint32_t> pairing_code_of(std::string_view text) {
    std::uint64_t code = 0;
    int digits = 0;
    for (char c : text) {
        if (c == ' ') continue;
        if (c < '0' || c > '9' || ++digits > 9) return std::nullopt;
        code = code * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (digits == 0) return std::nullopt;
    return static_cast<std::uint32_t>(code);
}

UiCommand phone_browser_command(const PhoneBrowserView& view) {
    if (!view.has_entries || view.has_error) return cmd::BrowsePhoneFolder{view.path};
    return cmd::ReloadPhoneFolder{};
}

void connect_callbacks(WindowRoot& root, CallbackContext ctx) {
    auto c = std::make_shared<const CallbackContext>(std::move(ctx));
    // A failed send means the core has ended; the command is dropped.
    auto send = [c](UiCommand command) { (void)c->commands.send(std::move(command)); };
    WindowRoot* r = &root;

    // Fixed commands.
    auto fixed = [&](auto signal, UiCommand command) {
        QObject::connect(r, signal, r, [send, command] { send(command); });
    };
    fixed(&WindowRoot::toggle_server, cmd::ToggleServer{});
    fixed(&WindowRoot::register_webcam32, cmd::RegisterWebcam32{});
    fixed(&WindowRoot::save_diagnostics, cmd::SaveDiagnostics{});
    fixed(&WindowRoot::install_virtual_mic, cmd::InstallVirtualMic{});
    fixed(&WindowRoot::allow_firewall, cmd::AllowFirewall{});
    fixed(&WindowRoot::switch_audio_driver_on, cmd::SwitchAudioDriver{true});
    fixed(&WindowRoot::switch_audio_driver_off, cmd::SwitchAudioDriver{false});
    fixed(&WindowRoot::use_pc_internet, cmd::UsePcInternet{});
    fixed(&WindowRoot::run_update, cmd::RunUpdate{});
    fixed(&WindowRoot::pick_files_to_send, cmd::PickFilesToSend{});
    fixed(&WindowRoot::open_received_folder, cmd::OpenReceivedFolder{});
    fixed(&WindowRoot::open_backup_folder, cmd::OpenBackupFolder{});
    fixed(&WindowRoot::pick_receive_folder, cmd::PickReceiveFolder{});
    fixed(&WindowRoot::reset_receive_folder, cmd::ResetReceiveFolder{});
    fixed(&WindowRoot::cancel_transfer, cmd::CancelTransfer{});
    fixed(&WindowRoot::forget_pairings, cmd::ForgetPairings{});
    fixed(&WindowRoot::open_phone_screen, cmd::OpenPhoneScreen{});
    fixed(&WindowRoot::close_phone_screen, cmd::ClosePhoneScreen{});
    fixed(&WindowRoot::turn_off_monitor, cmd::TurnOffMonitor{});
    fixed(&WindowRoot::open_sound_settings, cmd::OpenSoundSettings{});
    fixed(&WindowRoot::send_clipboard, cmd::SendClipboard{});
    fixed(&WindowRoot::send_test_notification, cmd::SendTestNotification{});
    fixed(&WindowRoot::phone_folder_up, cmd::PhoneFolderUp{});
    fixed(&WindowRoot::reload_phone_folder, cmd::ReloadPhoneFolder{});

    // Switches: the flag goes through unchanged.
    auto flag = [&]<class C>(void (WindowRoot::*signal)(bool), std::type_identity<C>) {
        QObject::connect(r, signal, r, [send](bool on) { send(C{on}); });
    };
    using std::type_identity;
    flag(&WindowRoot::set_virtual_webcam, type_identity<cmd::SetVirtualWebcam>{});
    flag(&WindowRoot::find_phone, type_identity<cmd::FindPhone>{});
    flag(&WindowRoot::set_remote_input, type_identity<cmd::SetRemoteInput>{});
    flag(&WindowRoot::set_require_pairing, type_identity<cmd::SetRequirePairing>{});
    flag(&WindowRoot::set_clip_auto, type_identity<cmd::SetClipAuto>{});
    flag(&WindowRoot::set_deck, type_identity<cmd::SetDeck>{});
    flag(&WindowRoot::set_notif_show, type_identity<cmd::SetNotifShow>{});
    flag(&WindowRoot::set_notif_sound, type_identity<cmd::SetNotifSound>{});
    flag(&WindowRoot::set_notif_calls, type_identity<cmd::SetNotifCalls>{});
    flag(&WindowRoot::set_show_on_connect, type_identity<cmd::SetShowOnConnect>{});
    flag(&WindowRoot::set_mirror_topmost, type_identity<cmd::SetMirrorTopmost>{});
    flag(&WindowRoot::set_modes_auto, type_identity<cmd::SetModesAuto>{});
    flag(&WindowRoot::set_call_duck, type_identity<cmd::SetCallDuck>{});
    flag(&WindowRoot::set_call_pause, type_identity<cmd::SetCallPause>{});
    flag(&WindowRoot::set_mirror_control, type_identity<cmd::SetMirrorControl>{});
    flag(&WindowRoot::set_phone_audio, type_identity<cmd::SetPhoneAudio>{});
    flag(&WindowRoot::set_recording, type_identity<cmd::SetRecording>{});
    flag(&WindowRoot::set_laser, type_identity<cmd::SetLaser>{});
    flag(&WindowRoot::set_pc_sound, type_identity<cmd::SetPcSound>{});

    // The answer carries the code on screen, so it can never confirm a newer request.
    QObject::connect(r, &WindowRoot::answer_pairing, r, [send, r](bool accept) {
        if (auto code = pairing_code_of(r->pairing_code_text().toStdString()))
            send(cmd::AnswerPairing{accept, *code});
    });

    // Numbers, clamped into what each command carries.
    QObject::connect(r, &WindowRoot::open_document, r,
                     [send](int which) { send(cmd::OpenDocument{byte_arg(which, 2)}); });
    QObject::connect(r, &WindowRoot::set_monitor_brightness, r,
                     [send](int percent) { send(cmd::SetMonitorBrightness{byte_arg(percent, 100)}); });
    QObject::connect(r, &WindowRoot::show_history_item, r, [send](int index, qint64 record_id) {
        send(cmd::ShowHistoryItem{index_arg(index), id_arg(record_id)});
    });
    QObject::connect(r, &WindowRoot::open_phone_entry, r, [send](int index, const QString& name, qint64 revision) {
        send(cmd::OpenPhoneEntry{index_arg(index), name.toStdString(), id_arg(revision)});
    });
    QObject::connect(r, &WindowRoot::read_notice, r,
                     [send](int id) { send(cmd::ReadNotice{id_arg(id)}); });
    QObject::connect(r, &WindowRoot::dismiss_notification, r,
                     [send](qint64 id) { send(cmd::DismissNotification{id_arg(id)}); });
    QObject::connect(r, &WindowRoot::fetch_phone_file, r,
                     [send](int index, bool open, const QString& name, qint64 revision) {
                         send(cmd::FetchPhoneFile{index_arg(index), open, name.toStdString(), id_arg(revision)});
                     });
    QObject::connect(r, &WindowRoot::press_notification_button, r, [send](qint64 id, int button) {
        send(cmd::PressNotificationButton{id_arg(id), byte_arg(button, 255)});
    });
    QObject::connect(r, &WindowRoot::reply_to_notification, r, [send](qint64 id, const QString& text) {
        const QString trimmed = text.trimmed();
        if (trimmed.isEmpty()) return;
        send(cmd::ReplyToNotification{trimmed.toStdString(), id_arg(id)});
    });

    QObject::connect(r, &WindowRoot::open_phone_browser, r, [c, send] {
        send(phone_browser_command(c->phone_browser ? c->phone_browser() : PhoneBrowserView{}));
    });

    // The ones that stay on the GUI thread.
    QObject::connect(r, &WindowRoot::open_link, r, [c](const QString& url) {
        if (auto target = link_to_open(url.toStdString()); target && c->open_url) c->open_url(*target);
    });
    QObject::connect(r, &WindowRoot::autostart_toggled, r, [c](bool on) {
        if (c->set_autostart) c->set_autostart(on);
    });
    QObject::connect(r, &WindowRoot::language_changed, r, [c](const QString& code) {
        if (c->change_language) c->change_language(code.toStdString());
    });
    QObject::connect(r, &WindowRoot::quit, r, [c] {
        if (c->quit) c->quit();
    });
}

}  // namespace torvi::ui
