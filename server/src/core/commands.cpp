// What the core thread does with each command of the window and the tray.
#include "core/corestate.hpp"

#include "base/appstate.hpp"
#include "base/clock.hpp"
#include "base/i18n.hpp"
#include "base/log.hpp"
#include "base/settings.hpp"
#include "base/version.hpp"
#include "core/phonefs.hpp"
#include "core/tray.hpp"
#include "desktop/copylink.hpp"
#include "link/kinds.hpp"
#include "link/linkcore.hpp"
#include "link/transfer.hpp"
#include "platform/folders.hpp"
#include "update/diagpc.hpp"

#include <algorithm>
#include <iostream>
#include <system_error>

using namespace std::chrono_literals;

namespace torvi::main {

namespace {

constexpr std::uint8_t link_phone_screen = link::byte(link::LinkKind::PhoneScreenShown);
constexpr std::uint8_t link_notification_button = link::byte(link::LinkKind::NotificationButton);
constexpr std::string_view notices_file = "THIRD-PARTY-NOTICES.txt";

void create_folder(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
}

std::string last_segment(std::string_view path) {
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

void Core::add_commands() {
    namespace c = ui::cmd;
    routes_.command<c::ToggleServer>([this](const c::ToggleServer&, Clock::time_point) {
        toggle_server();
    });
    routes_.command<c::SetVirtualWebcam>([this](const c::SetVirtualWebcam& cmd, Clock::time_point) {
        offer(workers.webcam, webcam::msg::Enable{cmd.on}, "webcam");
    });
    routes_.command<c::RegisterWebcam32>([this](const c::RegisterWebcam32&, Clock::time_point) {
        offer(workers.webcam, webcam::msg::Register32{}, "webcam");
    });
    routes_.command<c::SaveDiagnostics>([this](const c::SaveDiagnostics&, Clock::time_point) {
        save_diagnostics();
    });
    routes_.command<c::InstallVirtualMic>([this](const c::InstallVirtualMic&, Clock::time_point) {
        offer(workers.mic, mic::msg::InstallVirtualMic{}, "mic");
    });
    routes_.command<c::AllowFirewall>([this](const c::AllowFirewall&, Clock::time_point) {
        desktop.allow_firewall();
    });
    routes_.command<c::SwitchAudioDriver>([this](const c::SwitchAudioDriver& cmd, Clock::time_point) {
        desktop.switch_audio_driver(cmd.apply);
    });
    routes_.command<c::UsePcInternet>([this](const c::UsePcInternet&, Clock::time_point) {
        desktop.use_pc_internet();
    });
    routes_.command<c::RunUpdate>([this](const c::RunUpdate&, Clock::time_point) {
        desktop.run_update();
    });
    routes_.command<c::OpenDocument>([this](const c::OpenDocument& cmd, Clock::time_point) {
        open_document(cmd.which);
    });
    routes_.command<c::PickFilesToSend>([this](const c::PickFilesToSend&, Clock::time_point) {
        desktop.pick_files(workers.link);
    });
    routes_.command<c::OpenReceivedFolder>([this](const c::OpenReceivedFolder&, Clock::time_point) {
        link::LinkState& link = *workers.link;
        const auto dir = link::folders(link).received;
        create_folder(dir);
        desktop.open_folder(dir);
    });
    routes_.command<c::OpenCopiedLinkOnPhone>([this](const c::OpenCopiedLinkOnPhone&, Clock::time_point) {
        link::LinkState& link = *workers.link;
        auto r = linkwin::open_copied_link_on_phone(link, *desktop.clipboard, phone_app_version_code.load());
        if (!r)
            desktop.toast(i18n::tr("Abrir no celular"), i18n::tr_formatted(r.error()),
                          i18n::tr("Copie um link http(s) no PC"));
    });
    routes_.command<c::OpenBackupFolder>([this](const c::OpenBackupFolder&, Clock::time_point) {
        link::LinkState& link = *workers.link;
        const auto dir = link::folders(link).backup;
        create_folder(dir);
        desktop.open_folder(dir);
    });
    routes_.command<c::PickReceiveFolder>([this](const c::PickReceiveFolder&, Clock::time_point) {
        desktop.pick_receive_folder(workers.link, [tx = workers.pc_info] { (void)tx.send(pcinfo::Rescan{}); });
    });
    routes_.command<c::ResetReceiveFolder>([this](const c::ResetReceiveFolder&, Clock::time_point) {
        link::LinkState& link = *workers.link;
        link::set_folders(link, default_folders().received);
        settings::reset_recv_dir();
        (void)workers.pc_info.send(pcinfo::Rescan{});
    });
    routes_.command<c::ShowHistoryItem>([this](const c::ShowHistoryItem& cmd, Clock::time_point) {
        show_history_item(cmd.index, cmd.record_id);
    });
    routes_.command<c::CancelTransfer>([this](const c::CancelTransfer&, Clock::time_point) {
        link::LinkState& link = *workers.link;
        link.cancel_send.store(true);
    });
    routes_.command<c::AnswerPairing>([this](const c::AnswerPairing& cmd, Clock::time_point now) {
        answer_pairing(cmd.accept, cmd.code, now);
    });
    routes_.command<c::ForgetPairings>([this](const c::ForgetPairings&, Clock::time_point now) {
        forget_pairings(now);
    });
    routes_.command<c::SetRequirePairing>([this](const c::SetRequirePairing& cmd, Clock::time_point) {
        settings::set_require_pairing(cmd.on);
        const std::string line = std::string("[SEC] exigir pareamento: ") + (cmd.on ? "true" : "false");
        log::append(line);
        if (debug_) std::cout << line << std::endl;
        require_pairing_ = cmd.on;
    });
    routes_.command<c::SetNotifShow>([this](const c::SetNotifShow& cmd, Clock::time_point) {
        settings::set_notif_show(cmd.on);
    });
    routes_.command<c::SetNotifSound>([this](const c::SetNotifSound& cmd, Clock::time_point) {
        settings::set_notif_sound(cmd.on);
    });
    routes_.command<c::SetNotifCalls>([this](const c::SetNotifCalls& cmd, Clock::time_point) {
        settings::set_notif_calls(cmd.on);
    });
    routes_.command<c::SetShowOnConnect>([this](const c::SetShowOnConnect& cmd, Clock::time_point) {
        settings::set_show_on_connect(cmd.on);
    });
    routes_.command<c::SetMirrorTopmost>([this](const c::SetMirrorTopmost& cmd, Clock::time_point) {
        settings::set_mirror_topmost(cmd.on);
        offer(workers.mirror, mirror::msg::Topmost{cmd.on}, "mirror");
    });
    routes_.command<c::OpenPhoneScreen>([this](const c::OpenPhoneScreen&, Clock::time_point) {
        link::LinkState& link = *workers.link;
        if (link::send(link, link_phone_screen, protocol::Bytes{1}))
            appstate::push_activity(appstate::kind::info, i18n::tr("Pedido de tela enviado: confirme no celular"));
        else
            appstate::push_activity(appstate::kind::failure, i18n::tr("Tela do celular: o celular não está conectado"));
    });
    routes_.command<c::ClosePhoneScreen>([this](const c::ClosePhoneScreen&, Clock::time_point) {
        link::LinkState& link = *workers.link;
        (void)link::send(link, link_phone_screen, protocol::Bytes{0});
        offer(workers.mirror, mirror::msg::Close{}, "mirror");
    });
    routes_.command<c::SetMonitorBrightness>([this](const c::SetMonitorBrightness& cmd, Clock::time_point) {
        (void)workers.pc_info.send(pcinfo::SetBrightness{std::min<std::uint8_t>(cmd.percent, 100)});
    });
    routes_.command<c::TurnOffMonitor>([this](const c::TurnOffMonitor&, Clock::time_point) {
        (void)workers.pc_info.send(pcinfo::MonitorOff{});
    });
    routes_.command<c::OpenSoundSettings>([this](const c::OpenSoundSettings&, Clock::time_point) {
        if (!desktop.open_sound_settings())
            appstate::push_activity(appstate::kind::failure,
                                    i18n::tr("Configurações de som: nenhum painel encontrado (instale o pavucontrol)"));
    });
    routes_.command<c::SetModesAuto>([this](const c::SetModesAuto& cmd, Clock::time_point) {
        settings::set_modes_auto(cmd.on);
    });
    routes_.command<c::ReplyToNotification>([this](const c::ReplyToNotification& cmd, Clock::time_point) {
        link::LinkState& link = *workers.link;
        if (!link::send_notification_reply(link, cmd.id, cmd.text))
            appstate::push_activity(
                appstate::kind::failure, i18n::tr("Resposta não enviada: celular desconectado ou mensagem sem resposta"));
    });
    routes_.command<c::DismissNotification>([this](const c::DismissNotification& cmd, Clock::time_point) {
        link::LinkState& link = *workers.link;
        link::send_dismiss(link, cmd.id);
    });
    routes_.command<c::PressNotificationButton>([this](const c::PressNotificationButton& cmd, Clock::time_point) {
        press_notification_button(cmd.id, cmd.button);
    });
    routes_.command<c::SetCallPause>([this](const c::SetCallPause& cmd, Clock::time_point) {
        settings::set_call_pause(cmd.on);
    });
    routes_.command<c::SendTestNotification>([this](const c::SendTestNotification&, Clock::time_point) {
        send_test_notification();
    });
    routes_.command<c::BrowsePhoneFolder>([this](const c::BrowsePhoneFolder& cmd, Clock::time_point) {
        link::LinkState& link = *workers.link;
        phonefs::request_phone_folder(link, cmd.path);
    });
    routes_.command<c::OpenPhoneEntry>([this](const c::OpenPhoneEntry& cmd, Clock::time_point) {
        link::LinkState& link = *workers.link;
        if (auto e = phonefs::entry_path(static_cast<std::size_t>(cmd.index), cmd.name, cmd.revision);
            e && e->second)
            phonefs::request_phone_folder(link, e->first);
    });
    routes_.command<c::PhoneFolderUp>([this](const c::PhoneFolderUp&, Clock::time_point) {
        link::LinkState& link = *workers.link;
        phonefs::request_phone_folder(link, phonefs::join_path(phonefs::browser_state().current_path, ".."));
    });
    routes_.command<c::ReloadPhoneFolder>([this](const c::ReloadPhoneFolder&, Clock::time_point) {
        link::LinkState& link = *workers.link;
        phonefs::request_phone_folder(link, phonefs::browser_state().current_path);
    });
    routes_.command<c::FetchPhoneFile>([this](const c::FetchPhoneFile& cmd, Clock::time_point) {
        fetch_phone_file(cmd.index, cmd.open, cmd.name, cmd.revision);
    });
    routes_.command<c::SetMirrorControl>([this](const c::SetMirrorControl& cmd, Clock::time_point) {
        settings::set_mirror_control(cmd.on);
        mirror::control.store(cmd.on);
    });
    routes_.command<c::SetPhoneAudio>([this](const c::SetPhoneAudio& cmd, Clock::time_point) {
        settings::set_phone_audio(cmd.on);
        offer(workers.phone_audio, phoneaudio::msg::SetEnabled{cmd.on}, "phone-audio");
    });
    routes_.command<c::SetRecording>([this](const c::SetRecording& cmd, Clock::time_point) {
        set_recording(cmd.on);
    });
    routes_.command<c::SetLaser>([this](const c::SetLaser& cmd, Clock::time_point) {
        settings::set_laser(cmd.on);
        (void)workers.laser.send(laser::msg::Enable{cmd.on});
    });
    routes_.command<c::SetPcSound>([this](const c::SetPcSound& cmd, Clock::time_point) {
        set_pc_sound(cmd.on);
    });
    routes_.command<c::WindowShown>([this](const c::WindowShown&, Clock::time_point) {
        tick_250_.force();
    });
}

void Core::handle_command(const ui::UiCommand& command, Clock::time_point now) {
    if (const auto* handle = routes_.command_handler(command.index())) (*handle)(command, now);
}

void Core::answer_pairing(bool accept, std::uint32_t code, Clock::time_point now) {
    std::optional<security::PendingPairing> pending;
    {
        std::lock_guard lk(workers.pairing_slot->mu);
        pending = security::pending_pairing(workers.pairing_slot->request, now);
    }
    // A click on a dialog whose request has ended, or been replaced, answers nothing.
    if (!pending || pending->code != code) return;
    (void)workers.pairing_answers.try_send(security::PairingAnswer{code, accept});
}

void Core::toggle_server() {
    server_on_ = !server_on_;
    log::append(std::string("[UI] servidor ") + (server_on_ ? "ligado" : "desligado"));
    if (!server_on_) end_session(true);
}

void Core::save_diagnostics() {
    std::optional<diagpc::SessionFacts> facts;
    if (session_) {
        const auto& ss = *session_;
        facts = diagpc::SessionFacts{ss.app_version, ss.config, ss.phone_rtt, ss.error_text, ss.streaming, std::nullopt};
        if (ss.capture)
            facts->capture = diagpc::SessionFacts::Capture{ss.capture->device_name, ss.capture->format_text,
                                                           ss.capture->period_text};
    }
    std::optional<std::string> camera;
    {
        std::lock_guard lk(workers.webcam_status->mu);
        camera = i18n::tr_formatted(workers.webcam_status->text);
    }
    auto context = diagpc::current_context();
    {
        std::lock_guard lk(workers.mic_status->mu);
        context.mic_status = i18n::tr_formatted(workers.mic_status->text);
    }
    const std::string text = diagpc::pc_diagnostics_text(server_on_, facts, camera, phone_app.offer(), context);

    const auto folder = diagpc::report_folder();
    const std::string stamp = log::utc_timestamp();
    auto saved = folder ? diagpc::save_report(*folder, stamp, text)
                        : std::expected<std::filesystem::path, std::string>(std::unexpected(std::string()));
    if (!saved) {
        // Saying nothing would leave "Salvar" looking dead.
        const std::string where = folder ? (*folder / diagpc::file_name(stamp)).string() : diagpc::file_name(stamp);
        log::append("[DIAG] diagnóstico não salvo: " + where + (saved.error().empty() ? "" : ": " + saved.error()));
        appstate::push_activity(appstate::kind::failure, i18n::tr_fill("Diagnóstico não salvo em {}", where));
        return;
    }
    desktop.show_in_folder(*saved);
}

void Core::open_document(std::uint8_t which) {
    if (which == 2) {
        if (auto dir = log::captures_dir()) {
            create_folder(*dir);
            desktop.open_folder(*dir);
        }
        return;
    }
    const std::string target =
        which == 0 ? appupdate::program_file_target(i18n::licence_file_name(), i18n::licence_address(),
                                                    desktop.document_folders)
                   : appupdate::program_file_target(notices_file, appupdate::notices_address(), desktop.document_folders);
    // Neither a file nor an address: there is nothing to open.
    if (target.empty()) {
        log::append("[DOC] documento sem arquivo nem endereço: " +
                    std::string(which == 0 ? i18n::licence_file_name() : notices_file));
        return;
    }
    desktop.open_document(target);
}

void Core::show_history_item(std::uint64_t index, std::uint64_t record_id) {
    const auto history = appstate::history_snapshot();
    // A record that arrived after the window's last refresh shifts the list:
    // the row clicked is no longer at its index, and a newer one of the same
    // name may stand there.
    if (index >= history.size() || history[index].id != record_id || !history[index].path) return;
    const auto& path = *history[index].path;
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::status(path, ec))) {
        desktop.show_in_folder(path);
    } else {
        const auto dir = link::folders(*workers.link).received;
        desktop.open_folder(dir);
    }
}

void Core::forget_pairings(Clock::time_point now) {
    {
        std::lock_guard lk(store_->mu);
        (void)security::forget_all(store_->store);
    }
    if (require_pairing_ && session_) end_session(true);
    // A link session was authenticated with a key that is gone now.
    std::shared_ptr<platform::TcpStream> link_socket;
    {
        std::lock_guard lk(workers.link->mu);
        if (workers.link->session) link_socket = workers.link->session->socket;
    }
    if (link_socket) link_socket->shutdown_both();
    log::append("[SEC] pareamentos apagados");
    notice_ = {{i18n::tr("Pareamentos apagados"), now}};
    appstate::push_activity(appstate::kind::pairing, i18n::tr("Pareamentos apagados neste PC"));
}

void Core::send_test_notification() {
    if (phone_app_version_code.load() < version::app_link_features) {
        appstate::push_activity(appstate::kind::failure, i18n::tr("Avisos precisam do app 2.13 no celular"));
        return;
    }
    const std::string body =
        i18n::tr_fill("Teste das {}: os avisos do PC chegam aqui", clock::local_timestamp().time);
    if (link::send_notice(*workers.link, "Aviso do PC", body, 1))
        appstate::push_activity(appstate::kind::info, i18n::tr("Aviso de teste enviado ao celular"));
    else
        appstate::push_activity(appstate::kind::failure, i18n::tr("Aviso não enviado: celular desconectado"));
}

void Core::press_notification_button(std::uint64_t id, std::uint8_t button) {
    const auto n = appstate::find_notification(id);
    bool queued = false;
    // Without its key the phone cannot tell which notification is meant.
    if (n && n->key) {
        protocol::Bytes payload;
        linkcore::write_str(payload, *n->key);
        payload.push_back(button);
        queued = link::send(*workers.link, link_notification_button, std::move(payload));
    }
    if (!queued)
        appstate::push_activity(appstate::kind::failure, i18n::tr("Botão não enviado: celular desconectado ou notificação já fechada"));
}

void Core::fetch_phone_file(std::uint64_t index, bool open, const std::string& entry, std::uint64_t revision) {
    const auto e = phonefs::entry_path(static_cast<std::size_t>(index), entry, revision);
    if (!e || e->second) return;
    if (link::send_fetch_file(*workers.link, e->first, open)) {
        const std::string name = last_segment(e->first);
        appstate::push_activity(appstate::kind::file, open ? i18n::tr_fill("Abrir pedido ao celular: {}", name)
                                        : i18n::tr_fill("Baixar pedido ao celular: {}", name));
    } else {
        phonefs::set_error(i18n::tr("Celular desconectado"));
    }
}

void Core::set_recording(bool phone_screen) {
    if (phone_screen) {
        if (mirror::recording.load())
            offer(workers.mirror, mirror::msg::Record{false}, "mirror");
        else if (mirror::window_open.load())
            offer(workers.mirror, mirror::msg::Record{true}, "mirror");
        else
            appstate::push_activity(appstate::kind::failure, i18n::tr("Para gravar a tela, espelhe o celular primeiro"));
        return;
    }
    bool in_use = false;
    {
        std::lock_guard lk(workers.webcam_status->mu);
        in_use = workers.webcam_status->in_use;
    }
    if (webcam::recording.load())
        offer(workers.webcam, webcam::msg::Record{false}, "webcam");
    else if (in_use)
        offer(workers.webcam, webcam::msg::Record{true}, "webcam");
    else
        appstate::push_activity(appstate::kind::failure, i18n::tr("Para gravar a webcam, abra a \"Torvi Camera\" em um app do PC"));
}

void Core::set_pc_sound(bool on) {
    // The tray's check mark is sent again at the next tick, whatever happens.
    tray_enabled_.reset();
    tray_checked_.reset();
    if (!session_) {
        appstate::push_activity(appstate::kind::failure, i18n::tr("Som do PC no celular: conecte o celular primeiro"));
        return;
    }
    if (session_->streaming == on) return;
    session_->streaming = on;
    set_pc_sound_streaming(false);
}


}  // namespace torvi::main
