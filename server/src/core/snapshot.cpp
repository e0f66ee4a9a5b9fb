// What the window and the tray show of the core: the snapshot and its texts.
#include "core/corestate.hpp"

#include "audio/mixer.hpp"
#include "base/appstate.hpp"
#include "base/clock.hpp"
#include "base/filewriter.hpp"
#include "base/i18n.hpp"
#include "base/log.hpp"
#include "base/version.hpp"
#include "base/worker.hpp"
#include "core/session.hpp"
#include "core/tray.hpp"
#include "desktop/media.hpp"
#include "desktop/notify.hpp"
#include "desktop/perf.hpp"
#include "desktop/sendto_menu.hpp"
#include "features/shared/tray_tooltip.hpp"
#include "link/netpath.hpp"
#include "platform/clock.hpp"
#include "platform/ending.hpp"
#include "platform/instance.hpp"
#include "update/diagpc.hpp"
#include "update/versions.hpp"

#include <climits>
#include <cmath>
#include <iostream>

using namespace std::chrono_literals;

namespace torvi::main {

// ---- Texts ---------------------------------------------------------------------

std::string version_mismatch_text(const std::optional<std::string>& v) {
    const std::string_view pc = protocol::server_version;
    if (!v) return i18n::tr_fill("O app do celular é anterior à 2.5.2: atualize-o (PC {}).", pc);
    auto major_minor = [](std::string_view s) {
        const auto first = s.find('.');
        const auto second = first == std::string_view::npos ? first : s.find('.', first + 1);
        return s.substr(0, second);
    };
    const auto mm = major_minor(*v), pc_mm = major_minor(pc);
    if (!appupdate::version_lower(mm, pc_mm) && !appupdate::version_lower(pc_mm, mm)) return {};
    if (appupdate::version_lower(pc, *v))
        return i18n::tr_fill("Versões diferentes: celular {} · PC {}. Atualize o servidor do PC.", *v, pc);
    if (appupdate::version_lower(*v, pc))
        return i18n::tr_fill(
            "Versões diferentes: celular {} · PC {}. Atualize o celular (o app oferece a atualização pelo PC).", *v,
            pc);
    return {};
}

std::string status_line_text(const std::optional<std::string>& fresh_notice,
                             const std::optional<std::string>& paired_session_name,
                             const std::vector<std::string>& paired_names) {
    if (fresh_notice) return *fresh_notice;
    if (paired_session_name) return i18n::tr_fill("🔒 Conexão pareada com {}", *paired_session_name);
    if (!paired_names.empty()) {
        std::string joined;
        for (const auto& n : paired_names) joined += (joined.empty() ? "" : ", ") + n;
        return i18n::tr_fill("Celulares pareados: {}", joined);
    }
    return i18n::tr("Nenhum celular pareado — no app toque em PAREAR COM ESTE PC");
}

std::string session_label(const PcSoundSession& s) {
    return s.phone_name ? *s.phone_name : s.addr.ip_text();
}

// ---- Tray and snapshot ------------------------------------------------------------

void copy_shared_states(ui::UiSnapshot& s) {
    // Counted by the captures folder's pruning, at start and after each capture.
    s.phone_log_count = static_cast<int>(std::min<std::uint32_t>(log::capture_count(), INT_MAX));
    // Where "Salvar" puts the report now: the Desktop, or the cache without one.
    if (const auto folder = diagpc::report_folder_shown())
        s.diagnostics_hint = i18n::fill(i18n::tr_noop("Arquivo em {}"), folder->string());
}

namespace {

// The stream's settings as the window shows them, in its language; the log
// keeps protocol::describe_audio_config.
std::string stream_shown(const protocol::AudioConfig& cfg) {
    const double ms = static_cast<double>(cfg.frame_units) * 2.5;
    const std::string frame = i18n::format_decimal(ms, cfg.frame_units % 2 == 0 ? 0 : 1);
    if (cfg.pcm) return i18n::tr_fill("PCM 16 bits sem perdas · {} ms", frame);
    std::string out = i18n::tr_fill("Opus {} kbps · {} ms", cfg.bitrate / 1000, frame);
    if (cfg.mode & 2) out += i18n::tr(" · baixo atraso");
    return out;
}

// The session's part: who is connected, the stream, and the notice that
// explains what went wrong with it.
void copy_session(ui::UiSnapshot& s, const PcSoundSession& ss, Clock::time_point now,
                  const std::optional<platform::SockAddr>& refused) {
    const std::string ip = ss.addr.ip_text();
    s.peer = ip + " · app " + (ss.app_version ? *ss.app_version : "< 2.5.2");
    s.phone_name = ss.phone_name ? *ss.phone_name : i18n::tr("Celular (não pareado)");
    s.phone_address = ip;
    s.phone_paired = ss.paired;
    s.streaming = ss.streaming;
    s.app_switches_sound = app_switches_sound(ss);
    s.stream_text = stream_shown(ss.config);
    s.latency_ms = ss.phone_rtt;
    s.phone_app_version = ss.app_version.value_or("");
    const double age = std::max(0.25, std::chrono::duration<double>(now - ss.started).count());
    if (ss.capture) {
        s.capture_device = ss.capture->device_name;
        s.capture_format = ss.capture->format_text + " · " + i18n::tr(ss.capture->period_text);
    }
    const double kbps = static_cast<double>(ss.counters->bytes_sent.load()) * 8.0 / 1000.0 / age;
    s.stream_kbps = kbps >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(kbps);
    if (!ss.error_text.empty())
        s.notice_text = i18n::tr_formatted(ss.error_text);
    else if (refused)
        s.notice_text = i18n::tr_fill("Outro aparelho ({}) tentou conectar e foi recusado. Feche o Torvi nele.",
                                      refused->ip_text());
    else
        s.notice_text = version_mismatch_text(ss.app_version);
    s.peer_on_usb = peer_on_usb(ss);
}

void copy_pairing_request(ui::UiSnapshot& s, security::PairingSlot& slot, Clock::time_point now) {
    std::lock_guard lk(slot.mu);
    s.pairing_phone_name = slot.request.name;
    if (auto p = security::pending_pairing(slot.request, now)) {
        s.pairing_code = p->code;
        s.pairing_seconds_left = p->seconds_left;
    }
}

void copy_link(ui::UiSnapshot& s, link::LinkState& link) {
    const auto ls = link::status_snapshot(link);
    s.link_up = ls.connected;
    s.link_status = ls.status_text;
    s.transfer_name = ls.transfer_name;
    s.transfer_busy = ls.transfer_active;
    s.transfer_incoming = ls.receiving;
    s.transfer_done = ls.transfer_done;
    s.transfer_total = ls.transfer_total;
    s.transfer_speed = ls.transfer_rate;
    s.send_queue_len = ls.queued;
    s.offer_name = ls.offer_name;
    s.offer_count = ls.offers;
    if (!ls.offer_name.empty())
        s.offer_time =
            clock::format_local(platform::local_time(std::chrono::system_clock::to_time_t(ls.offered_at))).time;
}

}  // namespace

void Core::update_tray(Clock::time_point now) {
    tray_.update(session_.has_value(), session_ && session_->streaming,
                 feature<features::TrayTooltip>().tray_tooltip(now), server_on_);
}

ui::UiSnapshot Core::build_snapshot(Clock::time_point now) {
    ui::UiSnapshot s;
    const std::vector<std::string> paired_names = pairing.paired_names();
    s.server_on = server_on_;
    if (const auto& offer = phone_app.offer()) s.offered_app_version = offer->version_name;
    if (session_) {
        const bool refused = last_refused_ && now - last_refused_->second < refused_life;
        copy_session(s, *session_, now, refused ? std::optional(last_refused_->first) : std::nullopt);
        note_usb_link(s.peer_on_usb);
    }
    s.paired_names = paired_names;
    s.forget_unwritten = forget_unwritten_;
    const bool notice_fresh = notice_ && now - notice_->second < notice_life;
    s.status_line = status_line_text(notice_fresh ? std::optional(notice_->first) : std::nullopt,
                                     session_ && session_->paired ? session_->phone_name : std::nullopt, paired_names);
    if (!unread_notices_.empty()) {
        s.unread_notice = unread_notices_.front().text;
        s.unread_notice_id = static_cast<int>(unread_notices_.front().id & 0x7fffffff);
    }
    // Shown only with a phone: without one its every-second step changes nothing the window shows.
    if (session_) s.latency_history.assign(rtt_history_.begin(), rtt_history_.end());
    copy_pairing_request(s, *pairing.slot, now);
    copy_link(s, *workers.link);
    copy_shared_states(s);
    for (const auto& f : features) f->fill(s, now);
    // Workers with no card of their own fail on the connection card's notice line.
    if (s.notice_text.empty())
        s.notice_text = i18n::tr_formatted(worker::first_failure(
            {media::media_thread_name, platform::mpris_thread_name, mixer::mixer_thread_name, perf::perf_thread_name,
             platform::instance_thread_name, notify::toast_bus_thread_name, platform::signals_thread_name,
             filewriter::writer_thread_name}));
    s.send_menu_entry = sendto::menu_path(send_menu_place, send_menu_label);
    s.lists_changes = appstate::change_counter();
    s.today = clock::local_timestamp().date;
    return s;
}

bool moves_by_itself(const ui::UiSnapshot& s) {
    return s.transfer_busy || s.streaming || s.pairing_code || s.screen_recording || s.webcam_recording ||
           s.webcam_in_use || s.mic_in_use || s.phone_audio_on || s.update_downloading || s.driver_switch_running ||
           s.firewall_applying || (s.phone_folder && s.phone_folder->loading);
}

void Core::note_usb_link(bool usb) {
    const std::uint8_t state = usb ? 1 : 0;
    if (state == usb_link_) return;
    usb_link_ = state;
    const std::string how = usb ? "pelo cabo USB" : "pela rede";
    log::append("[CONN] celular conectado " + how);
    if (debug_) std::cout << "[CONN] celular conectado " << how << std::endl;
}

}  // namespace torvi::main
