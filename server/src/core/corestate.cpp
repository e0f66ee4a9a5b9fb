// The core thread's loop turn and its periodic work.
#include "core/corestate.hpp"

#include "base/appstate.hpp"
#include "base/i18n.hpp"
#include "base/log.hpp"
#include "base/settings.hpp"
#include "core/link_events.hpp"
#include "core/tray.hpp"
#include "features/all.hpp"
#include "link/kinds.hpp"
#include "link/netpath.hpp"
#include "update/versions.hpp"

#include <algorithm>
#include <utility>

using namespace std::chrono_literals;

namespace torvi::main {

bool Every::due(Clock::time_point now) {
    if (std::exchange(forced_, false)) {
        if (!last_) last_ = now;
        return true;
    }
    if (last_ && now - *last_ < period_ && now >= *last_) return false;
    // The next one a whole period after this one was due, so that ticks of
    // periods that divide each other fall on the same wake-up; after a
    // stall or a clock step, from now.
    if (last_ && now >= *last_ && now - *last_ < 2 * period_) *last_ += period_;
    else last_ = now;
    return true;
}

Core::Core(platform::UdpSocket socket, std::shared_ptr<security::SharedStore> store,
           chan::Sender<ui::UiSnapshot> snapshots, bool debug)
    : pairing(std::move(store)),
      features(features::make_all()),
      socket_(std::move(socket)),
      pc_sound_({[this] { return socket_.clone(); },
                 [this](protocol::ByteView d, const platform::SockAddr& to) { send(d, to); }, debug}),
      snapshots_(std::move(snapshots)),
      debug_(debug) {
    const auto s = settings::load();
    pairing.required = s.require_pairing;
    note_damaged_files(Clock::now());
    add_routes();
    add_link_state(routes_, debug_);
    add_commands();
    for (const auto& f : features) f->attach(routes_, *this);
}

// A settings file or pairing.bin kept aside and a log that could not be
// opened are said in the log (what of it there is) and in the window.
void Core::note_damaged_files(Clock::time_point now) {
    std::vector<std::string> notices;
    if (const auto kept = settings::kept_aside()) {
        log::append("[CONFIG] settings.txt ilegível (" + kept->why + "); " +
                    (kept->kept_as.empty() ? "não pôde ser guardado à parte" : "guardado como " + kept->kept_as) +
                    "; valendo os padrões");
        notices.push_back(kept->kept_as.empty()
                              ? std::string(i18n::tr_noop("As configurações não puderam ser lidas; valem os padrões."))
                              : i18n::fill(
                                    i18n::tr_noop(
                                        "As configurações não puderam ser lidas e foram guardadas como {}; valem os padrões."),
                                    kept->kept_as));
    }
    if (auto failed = log::open_failure_text()) notices.push_back(std::move(*failed));
    for (auto& n : pairing.take_load_notices()) notices.push_back(std::move(n));
    for (auto& n : notices) set_notice(std::move(n), now);
    // The status line says them together.
    std::string text;
    for (const auto& u : unread_notices_) text += (text.empty() ? "" : " ") + i18n::tr_formatted(u.text);
    if (!text.empty()) notice_ = {{std::move(text), now}};
}

// The settings module has logged it; the window says it until read.
void Core::note_failed_save(Clock::time_point now) {
    if (!settings::take_save_failure()) return;
    set_notice(std::string(i18n::tr_noop(
                   "As configurações não puderam ser gravadas; valem até o programa fechar, e a próxima mudança tenta de novo.")),
               now);
}

void Core::set_notice(std::string text, Clock::time_point now) {
    notice_ = {{i18n::tr_formatted(text), now}};
    // A notice said again while still unread is shown once; past a few the
    // oldest give way.
    constexpr std::size_t kept = 8;
    for (const auto& n : unread_notices_)
        if (n.text == text) return;
    if (unread_notices_.size() >= kept) unread_notices_.pop_front();
    unread_notices_.push_back({++last_notice_id_, std::move(text)});
}

void Core::start_features(features::StartContext& ctx) {
    for (const auto& f : features) f->start(ctx, features);
}

void Core::turn(chan::Receiver<ui::UiCommand>& commands) {
    if (auto c = commands.try_recv()) {
        handle_command(*c, Clock::now());
        return;
    }
    const auto now = Clock::now();
    const auto due = next_due(now);
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - now);
    if (socket_.recv_batch(received_, std::max(wait, std::chrono::milliseconds(0)), *wake_, arrivals_.linger())) {
        arrivals_.count(received_.size(), received_.size() == received_.capacity(), Clock::now());
        const Replies::Gathering gather(replies_, socket_);
        for (std::size_t i = 0; i < received_.size(); ++i)
            if (!received_.too_long(i)) dispatch(received_.data(i), received_.from(i), Clock::now());
    }
    // Woken before its time: a datagram or a worker's result came.
    if (Clock::now() < due) news_ = true;
    periodic(Clock::now());
}

void Core::wake_on(chan::Receiver<ui::UiCommand>& commands) {
    auto bell = std::make_shared<chan::Bell>([wake = wake_] { wake->signal(); });
    commands.ring_on(bell);
    pairing.results.ring_on(bell);
    pairing.forgotten.ring_on(bell);
    phone_app.ring_on(bell);
    {
        std::lock_guard lk(pairing.slot->mu);
        pairing.slot->bell = bell;
    }
    rescans_.ring(*wake_);
    settings::ring_on_save_failure(bell);
    for (const auto& f : features) f->ring_on(bell);
}

// The quarter-second tick refreshes the window and reads what other threads
// leave without ringing. On screen it runs while something came in since the
// last snapshot or the window shows values that move by themselves; else the
// second's tick does its work (and finds what changed unrung) and the core
// sleeps longer.
bool Core::quick_tick_wanted(Clock::time_point now) const {
    if (window_on_screen() && (news_ || moving_)) return true;
    if (session_ && session_->starting) return true;
    for (const auto& f : features)
        if (f->quick_tick_wanted(now)) return true;
    return pairing.request_pending(now);
}

Clock::time_point Core::next_due(Clock::time_point now) const {
    if (news_now()) return now;
    Clock::time_point due = tick_next(tick_5s_, now);
    if (quick_tick_wanted(now)) due = std::min(due, tick_250_.next(now));
    if (seconds_wanted()) due = std::min(due, tick_next(tick_1s_, now));
    // A silent phone's session ends on time, not at the next tick.
    if (session_) due = std::min(due, std::max(now, session_->last_seen + session_timeout + 1ms));
    if (const auto r = rescans_.next()) due = std::min(due, std::max(now, *r));
    for (const auto& f : features)
        if (const auto t = f->next_due(now)) due = std::min(due, std::max(now, *t));
    return due;
}

void Core::periodic(Clock::time_point now) {
    expire_session(now);
    note_connection_change();
    if (session_) pc_sound_.take_capture(*session_);
    peer_address_changed();
    // Other threads read the phone app's version.
    phone_app_version_code.store(session_ && session_->app_version ? appupdate::version_code(*session_->app_version) : 0);
    report_pairing_results(now);
    note_failed_save(now);
    report_forget_results(now);
    for (const auto& f : features) f->periodic(now);
    // Its times hold while nothing wants its work.
    const bool second = tick_due(tick_1s_, now) && seconds_wanted();
    if (second) {
        every_second(now);
        for (const auto& f : features) f->every_second(now);
        drops_.flush(now);
    }
    if (phone_app.take_result()) publish_offer();
    // Due within half a second, the five seconds' work comes along with the
    // second's, so that the two share their wake-ups.
    const bool tick_5s = second ? tick_5s_.due_near(now, 500ms) : tick_due(tick_5s_, now);
    const auto reread = rescans_.due(now, tick_5s, phone_app.folders());
    if (reread.adapters) netpath::refresh_adapters();
    if (reread.folders) {
        phone_app.scan();
        publish_offer();
    }
    if (tick_5s) send_pc_hello();
    const bool tick = tick_250_.due(now);
    if (tick || news_now()) {
        news_between_ticks_ = !tick;
        auto snap = build_snapshot(now);
        news_ = false;
        moving_ = moves_by_itself(snap);
        update_tray(now);
        const bool shown = window_on_screen();
        // A pairing request brings the hidden window back.
        if (!shown && snap.pairing_code) {
            request_show();
            post_to_tray_thread();
        }
        // A hidden window drops what it is sent; shown again it is sent all.
        if (!shown) shown_.reset();
        if (shown && snap != shown_) {
            shown_ = snap;
            (void)snapshots_.send(std::move(snap));
        } else if (!shown && snap.pairing_code) {
            (void)snapshots_.send(std::move(snap));
        }
    }
}

void Core::note_connection_change() {
    const std::optional<std::string> label = session_ ? std::optional(session_label(*session_)) : std::nullopt;
    if (!last_phone_label_ && label) {
        appstate::push_activity(appstate::kind::info, i18n::fill(i18n::tr_noop("{} conectado"), *label));
        if (settings::load().show_on_connect) {
            request_show();
            post_to_tray_thread();
        }
    } else if (last_phone_label_ && !label) {
        appstate::push_activity(appstate::kind::info, i18n::fill(i18n::tr_noop("{} desconectado"), *last_phone_label_));
    }
    last_phone_label_ = label;
}

void Core::report_pairing_results(Clock::time_point now) {
    constexpr std::string_view not_done = i18n::tr_noop("Pareamento não concluído: {}");
    while (auto r = pairing.results.try_recv()) {
        if (r->paired) {
            const std::string text = i18n::fill(i18n::tr_noop("Pareado com {}"), r->text);
            appstate::push_activity(appstate::kind::pairing, text);
            log::append("[SEC] " + text);
            // A failure still unread is over once a pairing succeeds.
            const auto failed = not_done.substr(0, not_done.find("{}"));
            std::erase_if(unread_notices_, [&](const Notice& n) { return n.text.starts_with(failed); });
            set_notice(text, now);
            continue;
        }
        // Anyone can fail a pairing, as often as they like.
        const std::string text = i18n::fill(not_done, r->text);
        log_limited("[SEC] Pareamento não concluído", r->peer, "[SEC] " + text, now);
        if (budget_.entry("pairing", r->peer, now)) {
            appstate::push_activity(appstate::kind::pairing, text);
            set_notice(text, now);
        }
    }
}

// The round-trip history and the stream state.
void Core::every_second(Clock::time_point now) {
    for (const auto& [kind, left_out] : budget_.overdue(now)) log::append(budget::with_left_out(kind, left_out));
    // The seconds slept through without a phone are gaps in the chart.
    const auto slept = last_second_ ? (now - *last_second_) / 1s : 1;
    for (auto n = std::min<long long>(std::max<long long>(slept, 1) - 1, rtt_samples); n > 0; --n) {
        if (rtt_history_.size() >= rtt_samples) rtt_history_.pop_front();
        rtt_history_.push_back(-1.0f);
    }
    last_second_ = now;
    second_had_session_ = session_.has_value();
    if (rtt_history_.size() >= rtt_samples) rtt_history_.pop_front();
    // A phone that has not yet told its latency has none to draw.
    rtt_history_.push_back(session_ && session_->phone_rtt > 0 ? session_->phone_rtt : -1.0f);
    if (session_) {
        pc_sound_.tick(*session_, now);
        send_stream_state();
    }
}

}  // namespace torvi::main
