// What the core thread does with each command of the window and the tray.
#include "core/corestate.hpp"

#include "base/appstate.hpp"
#include "base/i18n.hpp"
#include "base/log.hpp"
#include "base/settings.hpp"
#include "base/version.hpp"
#include "core/tray.hpp"
#include "features/shared/answers.hpp"
#include "features/shared/devices.hpp"
#include "link/kinds.hpp"
#include "link/transfer.hpp"
#include "platform/folders.hpp"
#include "update/diagpc.hpp"

#include <algorithm>
#include <iostream>
#include <system_error>

using namespace std::chrono_literals;

namespace torvi::main {

namespace {

diagpc::SessionFacts session_facts(const PcSoundSession& ss) {
    diagpc::SessionFacts facts{ss.app_version, ss.config, ss.phone_rtt, ss.error_text, ss.streaming, std::nullopt};
    if (ss.capture)
        facts.capture =
            diagpc::SessionFacts::Capture{ss.capture->device_name, ss.capture->format_text, ss.capture->period_text};
    return facts;
}

void save_diagnostics_report(const std::string& text,
                             const std::function<void(const std::filesystem::path&, answer::Reply)>& show_in_folder,
                             answer::Reply reply) {
    const auto folder = diagpc::report_folder();
    const std::string stamp = log::utc_timestamp();
    auto saved = folder ? diagpc::save_report(*folder, stamp, text)
                        : std::expected<std::filesystem::path, std::string>(std::unexpected(std::string()));
    if (!saved) {
        // Saying nothing would leave "Salvar" looking dead.
        const std::string where = folder ? (*folder / diagpc::file_name(stamp)).string() : diagpc::file_name(stamp);
        log::append("[DIAG] diagnóstico não salvo: " + where + (saved.error().empty() ? "" : ": " + saved.error()));
        const std::string said = i18n::fill(i18n::tr_noop("Diagnóstico não salvo em {}"), where);
        appstate::push_activity(appstate::kind::failure, said);
        reply.failed(said);
        return;
    }
    // Said on the page; a file manager that cannot show it says so after.
    reply.done(i18n::fill(i18n::tr_noop("Diagnóstico salvo em {}"), saved->string()));
    show_in_folder(*saved, std::move(reply));
}

}  // namespace

void Core::add_commands() {
    namespace c = ui::cmd;
    routes_.command<c::ToggleServer>([this](const c::ToggleServer&, Clock::time_point) {
        // The tray's check mark flipped on its click: it is sent again.
        tray_.resend();
        toggle_server();
    });
    routes_.command<c::SaveDiagnostics>([this](const c::SaveDiagnostics&, Clock::time_point) {
        save_diagnostics();
    });
    routes_.command<c::AnswerPairing>([this](const c::AnswerPairing& cmd, Clock::time_point now) {
        pairing.answer(cmd.accept, cmd.code, now);
    });
    routes_.command<c::ForgetPairings>([this](const c::ForgetPairings&, Clock::time_point) {
        forget_pairings();
    });
    routes_.command<c::SetRequirePairing>([this](const c::SetRequirePairing& cmd, Clock::time_point) {
        pairing.set_required(cmd.on, debug_);
    });
    routes_.command<c::SetPcSound>([this](const c::SetPcSound& cmd, Clock::time_point) {
        set_pc_sound(cmd.on);
    });
    routes_.command<c::ReadNotice>([this](const c::ReadNotice& cmd, Clock::time_point) {
        std::erase_if(unread_notices_, [&](const Notice& n) { return n.id == cmd.id; });
    });
    routes_.command<c::WindowShown>([this](const c::WindowShown&, Clock::time_point) {
        shown_.reset();
        tick_250_.force();
    });
}

void Core::handle_command(const ui::UiCommand& command, Clock::time_point now) {
    if (const auto* handle = routes_.command_handler(command.index())) (*handle)(command, now);
    news_ = true;
}

void Core::toggle_server() {
    server_on_ = !server_on_;
    log::append(std::string("[UI] servidor ") + (server_on_ ? "ligado" : "desligado"));
    if (!server_on_) end_session(true);
}

void Core::save_diagnostics() {
    const auto facts = session_ ? std::optional(session_facts(*session_)) : std::nullopt;
    const std::optional<std::string> camera = i18n::tr_formatted(feature<features::VirtualCamera>().status_text());
    auto context = diagpc::current_context();
    context.mic_status = i18n::tr_formatted(feature<features::VirtualMicrophone>().status_text());
    save_diagnostics_report(diagpc::pc_diagnostics_text(server_on_, facts, camera, phone_app.offer(), context),
                            desktop.show_in_folder, feature<features::Answers>().click(features::Place::System));
}

void Core::forget_pairings() {
    pairing.forget_all();
    if (pairing.required && session_) end_session(true);
    // A link session was authenticated with a key that is gone now.
    std::shared_ptr<platform::TcpStream> link_socket;
    {
        std::lock_guard lk(workers.link->mu);
        if (workers.link->session) link_socket = workers.link->session->socket;
    }
    if (link_socket) link_socket->shutdown_both();
}

// Forgotten only once pairing.bin says so; until then the phones are refused
// all the same, and pairing.forget keeps them refused at the next start.
void Core::report_forget_results(Clock::time_point now) {
    while (auto r = pairing.forgotten.try_recv()) {
        if (r->saved) {
            forget_unwritten_ = false;
            log::append("[SEC] pareamentos apagados");
            set_notice(std::string(i18n::tr_noop("Pareamentos apagados")), now);
            appstate::push_activity(appstate::kind::pairing, std::string(i18n::tr_noop("Pareamentos apagados neste PC")));
            continue;
        }
        const std::string& why = r->saved.error();
        log::append("[SEC] pareamentos não apagados de pairing.bin: " + why + "; recusados " +
                    (r->marked ? "até que se grave (pairing.forget gravado)"
                               : "até o fim desta execução (pairing.forget também não gravado)"));
        forget_unwritten_ = true;
        const std::string_view text =
            r->marked ? i18n::tr_noop("Os celulares não puderam ser esquecidos no disco ({}); eles seguem recusados, e "
                                      "o próximo início tenta de novo.")
                      : i18n::tr_noop("Os celulares não puderam ser esquecidos no disco ({}); eles ficam recusados só "
                                      "até o programa fechar.");
        set_notice(i18n::fill(text, why), now);
        appstate::push_activity(appstate::kind::failure,
                                std::string(i18n::tr_noop("Pareamentos não apagados no disco")));
    }
}

void Core::set_pc_sound(bool on) {
    // The tray's check mark is sent again at the next tick, whatever happens.
    tray_.resend();
    if (!session_) {
        appstate::push_activity(appstate::kind::failure,
                                std::string(i18n::tr_noop("Som do PC no celular: conecte o celular primeiro")));
        return;
    }
    if (session_->streaming == on) return;
    session_->streaming = on;
    pc_sound_switched(false);
}


}  // namespace torvi::main
