// What the core thread does with each command of the window and the tray.
#include "core/corestate.hpp"

#include "base/appstate.hpp"
#include "base/clock.hpp"
#include "base/i18n.hpp"
#include "base/log.hpp"
#include "base/settings.hpp"
#include "base/utf8.hpp"
#include "base/version.hpp"
#include "core/phonefs.hpp"
#include "core/sealed.hpp"
#include "core/tray.hpp"
#include "desktop/copylink.hpp"
#include "link/kinds.hpp"
#include "link/linkcore.hpp"
#include "link/transfer.hpp"
#include "platform/folders.hpp"
#include "update/diagpc.hpp"

#include <algorithm>
#include <fstream>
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

bool write_text_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    return static_cast<bool>(out);
}

std::string last_segment(std::string_view path) {
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

namespace {

// Runs on the caller's thread or on the one that showed the file.
void report_nothing_opened(const std::filesystem::path& what) {
    log::append("[UI] nenhum programa para mostrar " + what.string());
    appstate::push_activity(appstate::kind::failure,
                            i18n::tr_fill("Nenhum gerenciador de arquivos instalado para mostrar {}", what.string()));
}

}  // namespace

void open_folder_or_report(const std::filesystem::path& dir) {
    if (!platform::open_folder(dir)) report_nothing_opened(dir);
}

void show_in_folder_or_report(const std::filesystem::path& file) {
    platform::show_in_folder(file, [file] { report_nothing_opened(file); });
}

void Core::handle_command(const ui::UiCommand& command, Clock::time_point now) {
    namespace c = ui::cmd;
    link::LinkState& link = *workers.link;
    std::visit(
        [&]<class C>(const C& cmd) {
            if constexpr (std::is_same_v<C, c::ToggleServer>) {
                toggle_server();
            } else if constexpr (std::is_same_v<C, c::SetVirtualWebcam>) {
                offer(workers.webcam, webcam::msg::Enable{cmd.on}, "webcam");
            } else if constexpr (std::is_same_v<C, c::RegisterWebcam32>) {
                offer(workers.webcam, webcam::msg::Register32{}, "webcam");
            } else if constexpr (std::is_same_v<C, c::SaveDiagnostics>) {
                save_diagnostics();
            } else if constexpr (std::is_same_v<C, c::InstallVirtualMic>) {
                offer(workers.mic, mic::msg::InstallVirtualMic{}, "mic");
            } else if constexpr (std::is_same_v<C, c::AllowFirewall>) {
                desktop.allow_firewall();
            } else if constexpr (std::is_same_v<C, c::SwitchAudioDriver>) {
                desktop.switch_audio_driver(cmd.apply);
            } else if constexpr (std::is_same_v<C, c::UsePcInternet>) {
                desktop.use_pc_internet();
            } else if constexpr (std::is_same_v<C, c::RunUpdate>) {
                desktop.run_update();
            } else if constexpr (std::is_same_v<C, c::OpenDocument>) {
                open_document(cmd.which);
            } else if constexpr (std::is_same_v<C, c::PickFilesToSend>) {
                desktop.pick_files(workers.link);
            } else if constexpr (std::is_same_v<C, c::OpenReceivedFolder>) {
                const auto dir = link::folders(link).received;
                create_folder(dir);
                desktop.open_folder(dir);
            } else if constexpr (std::is_same_v<C, c::OpenCopiedLinkOnPhone>) {
                auto r = linkwin::open_copied_link_on_phone(link, *desktop.clipboard, phone_app_version_code.load());
                if (!r)
                    desktop.toast(i18n::tr("Abrir no celular"), i18n::tr_formatted(r.error()),
                                  i18n::tr("Copie um link http(s) no PC"));
            } else if constexpr (std::is_same_v<C, c::OpenBackupFolder>) {
                const auto dir = link::folders(link).backup;
                create_folder(dir);
                desktop.open_folder(dir);
            } else if constexpr (std::is_same_v<C, c::PickReceiveFolder>) {
                desktop.pick_receive_folder(workers.link, workers.pc_info);
            } else if constexpr (std::is_same_v<C, c::ResetReceiveFolder>) {
                link::set_folders(link, default_folders().received);
                settings::reset_recv_dir();
                (void)workers.pc_info.send(pcinfo::Rescan{});
            } else if constexpr (std::is_same_v<C, c::ShowHistoryItem>) {
                show_history_item(cmd.index, cmd.record_id);
            } else if constexpr (std::is_same_v<C, c::CancelTransfer>) {
                link.cancel_send.store(true);
            } else if constexpr (std::is_same_v<C, c::AnswerPairing>) {
                answer_pairing(cmd.accept, cmd.code, now);
            } else if constexpr (std::is_same_v<C, c::ForgetPairings>) {
                forget_pairings(now);
            } else if constexpr (std::is_same_v<C, c::FindPhone>) {
                find_phone(cmd.ring, now);
            } else if constexpr (std::is_same_v<C, c::SetRemoteInput>) {
                settings::set_remote_input(cmd.on);
                if (!cmd.on) release_held_input();
                remote_input_ = cmd.on;
            } else if constexpr (std::is_same_v<C, c::SetRequirePairing>) {
                settings::set_require_pairing(cmd.on);
                const std::string line = std::string("[SEC] exigir pareamento: ") + (cmd.on ? "true" : "false");
                log::append(line);
                if (debug_) std::cout << line << std::endl;
                require_pairing_ = cmd.on;
            } else if constexpr (std::is_same_v<C, c::SetClipAuto>) {
                settings::set_clip_auto(cmd.on);
                clip_auto_ = cmd.on;
            } else if constexpr (std::is_same_v<C, c::SetDeck>) {
                settings::set_deck(cmd.on);
            } else if constexpr (std::is_same_v<C, c::SetNotifShow>) {
                settings::set_notif_show(cmd.on);
            } else if constexpr (std::is_same_v<C, c::SetNotifSound>) {
                settings::set_notif_sound(cmd.on);
            } else if constexpr (std::is_same_v<C, c::SetNotifCalls>) {
                settings::set_notif_calls(cmd.on);
            } else if constexpr (std::is_same_v<C, c::SetShowOnConnect>) {
                settings::set_show_on_connect(cmd.on);
            } else if constexpr (std::is_same_v<C, c::SetMirrorTopmost>) {
                settings::set_mirror_topmost(cmd.on);
                offer(workers.mirror, mirror::msg::Topmost{cmd.on}, "mirror");
            } else if constexpr (std::is_same_v<C, c::OpenPhoneScreen>) {
                if (link::send(link, link_phone_screen, protocol::Bytes{1}))
                    appstate::push_activity(appstate::kind::info, i18n::tr("Pedido de tela enviado: confirme no celular"));
                else
                    appstate::push_activity(appstate::kind::failure, i18n::tr("Tela do celular: o celular não está conectado"));
            } else if constexpr (std::is_same_v<C, c::ClosePhoneScreen>) {
                (void)link::send(link, link_phone_screen, protocol::Bytes{0});
                offer(workers.mirror, mirror::msg::Close{}, "mirror");
            } else if constexpr (std::is_same_v<C, c::SetMonitorBrightness>) {
                (void)workers.pc_info.send(pcinfo::SetBrightness{std::min<std::uint8_t>(cmd.percent, 100)});
            } else if constexpr (std::is_same_v<C, c::TurnOffMonitor>) {
                (void)workers.pc_info.send(pcinfo::MonitorOff{});
            } else if constexpr (std::is_same_v<C, c::OpenSoundSettings>) {
                if (!desktop.open_sound_settings())
                    appstate::push_activity(appstate::kind::failure,
                                            i18n::tr("Configurações de som: nenhum painel encontrado (instale o pavucontrol)"));
            } else if constexpr (std::is_same_v<C, c::SendClipboard>) {
                send_clipboard();
            } else if constexpr (std::is_same_v<C, c::SetModesAuto>) {
                settings::set_modes_auto(cmd.on);
            } else if constexpr (std::is_same_v<C, c::SetCallDuck>) {
                settings::set_call_duck(cmd.on);
                if (!cmd.on) {
                    offer(workers.mixer, mixer::msg::CallVolume{false}, "mixer");
                    offer(workers.media, media::msg::CallPause{false}, "media");
                }
            } else if constexpr (std::is_same_v<C, c::ReplyToNotification>) {
                if (!link::send_notification_reply(link, cmd.id, cmd.text))
                    appstate::push_activity(
                        appstate::kind::failure, i18n::tr("Resposta não enviada: celular desconectado ou mensagem sem resposta"));
            } else if constexpr (std::is_same_v<C, c::DismissNotification>) {
                link::send_dismiss(link, cmd.id);
            } else if constexpr (std::is_same_v<C, c::PressNotificationButton>) {
                press_notification_button(cmd.id, cmd.button);
            } else if constexpr (std::is_same_v<C, c::SetCallPause>) {
                settings::set_call_pause(cmd.on);
            } else if constexpr (std::is_same_v<C, c::SendTestNotification>) {
                send_test_notification();
            } else if constexpr (std::is_same_v<C, c::BrowsePhoneFolder>) {
                phonefs::request_phone_folder(link, cmd.path);
            } else if constexpr (std::is_same_v<C, c::OpenPhoneEntry>) {
                if (auto e = phonefs::entry_path(static_cast<std::size_t>(cmd.index), cmd.name, cmd.revision);
                    e && e->second)
                    phonefs::request_phone_folder(link, e->first);
            } else if constexpr (std::is_same_v<C, c::PhoneFolderUp>) {
                phonefs::request_phone_folder(link, phonefs::join_path(phonefs::browser_state().current_path, ".."));
            } else if constexpr (std::is_same_v<C, c::ReloadPhoneFolder>) {
                phonefs::request_phone_folder(link, phonefs::browser_state().current_path);
            } else if constexpr (std::is_same_v<C, c::FetchPhoneFile>) {
                fetch_phone_file(cmd.index, cmd.open, cmd.name, cmd.revision);
            } else if constexpr (std::is_same_v<C, c::SetMirrorControl>) {
                settings::set_mirror_control(cmd.on);
                mirror::control.store(cmd.on);
            } else if constexpr (std::is_same_v<C, c::SetPhoneAudio>) {
                settings::set_phone_audio(cmd.on);
                offer(workers.phone_audio, phoneaudio::msg::SetEnabled{cmd.on}, "phone-audio");
            } else if constexpr (std::is_same_v<C, c::SetRecording>) {
                set_recording(cmd.on);
            } else if constexpr (std::is_same_v<C, c::SetLaser>) {
                settings::set_laser(cmd.on);
                (void)workers.laser.send(laser::msg::Enable{cmd.on});
            } else if constexpr (std::is_same_v<C, c::SetPcSound>) {
                set_pc_sound(cmd.on);
            } else if constexpr (std::is_same_v<C, c::WindowShown>) {
                tick_250_.force();
            } else {
                static_assert(sizeof(C) == 0, "every command is handled");
            }
        },
        command);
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

void Core::find_phone(bool ring, Clock::time_point now) {
    if (session_ && session_->paired) {
        const std::uint8_t b = ring ? 1 : 0;
        send_sealed(sealed::find_phone, protocol::ByteView(&b, 1));
        find_phone_ = FindPhone{ring, 2, now + 700ms};
        find_phone_on_ = ring;
        return;
    }
    if (!ring) return;
    std::string short_text, long_text;
    if (!session_) {
        short_text = i18n::tr("Nenhum celular conectado");
        long_text = i18n::tr("Nenhum celular conectado: abra o Torvi no celular e toque em Conectar");
    } else {
        short_text = i18n::tr("O celular está conectado sem pareamento");
        long_text =
            i18n::tr("O celular está conectado sem pareamento: pareie no app (Ajustes → Parear com este PC)");
    }
    desktop.toast(i18n::tr("Encontrar celular"), long_text, {});
    appstate::push_activity(appstate::kind::failure, i18n::tr_fill("Encontrar celular: {}", short_text));
}

std::optional<std::string> Core::clipboard_text_if_any() { return clipboard::clipboard_text_if_any(*desktop.clipboard); }

bool Core::queue_clipboard_image(const protocol::Bytes& png) {
    ++clip_image_counter_;
    const auto dir = platform::temp_folder();
    if (!dir) return false;
    const auto path = *dir / i18n::fill("copia-{}.png", clip_image_counter_);
    if (!write_text_file(path, std::string(png.begin(), png.end()))) return false;
    return link::queue_file(*workers.link, link::SendEntry{path, "copia.png", true, link::fileclass::clipboard});
}

void Core::send_clipboard() {
    const auto current = clipboard_text_if_any();
    if (!current && link::is_connected(*workers.link) && phone_app_version_code.load() >= version::app_link_features) {
        const auto png = desktop.clipboard_image();
        if (!png) {
            appstate::push_activity(appstate::kind::failure, i18n::tr("Área de transferência do PC vazia"));
            return;
        }
        if (!queue_clipboard_image(*png)) return;
        appstate::push_activity(
            appstate::kind::sent, i18n::tr_fill("Imagem da área de transferência enviada ({})", i18n::format_size_mib(png->size())));
        return;
    }
    const std::optional<std::string> text = last_clip_text_ ? last_clip_text_ : current;
    if (!text) {
        appstate::push_activity(appstate::kind::failure, i18n::tr("Área de transferência do PC vazia"));
    } else if (session_ && session_->paired) {
        send_long_text(*text);
        appstate::push_activity(appstate::kind::sent, i18n::tr_fill("Área de transferência enviada ({} caracteres)", utf8::char_count(*text)));
    } else {
        appstate::push_activity(appstate::kind::failure, i18n::tr("Conecte e pareie o celular para enviar a cópia"));
    }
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
