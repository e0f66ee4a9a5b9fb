// The core's side of PC sound on the phone: switching the stream, starting
// and restarting the capture, the statistics to the phone and to the log.
#include "core/pcsound.hpp"

#include "audio/audiodrv.hpp"
#include "platform/session.hpp"

#include "base/appstate.hpp"
#include "base/i18n.hpp"
#include "base/log.hpp"

#include <algorithm>
#include <cstdio>
#include <iostream>

using namespace std::chrono_literals;

namespace torvi::main {

namespace {

std::string fixed1(double v) { return i18n::plain_decimal(v, 1); }

}  // namespace

std::string format_pc_sound_stats(const PcSoundStatPeriod& p, const protocol::PcSoundCounters& c, bool streaming) {
    const std::string rtt = p.rtt_samples
                                ? "RTT " + fixed1(p.rtt_sum / static_cast<float>(p.rtt_samples)) + " ms (máx " +
                                      fixed1(p.rtt_max) + ")"
                                : "RTT —";
    std::string text;
    if (streaming) {
        const std::uint64_t sent = c.frames_sent.load(), failed = c.frames_failed.load();
        const std::uint64_t packets = sent > p.packets_at_last ? sent - p.packets_at_last : 0;
        const std::uint64_t errors = failed > p.errors_at_last ? failed - p.errors_at_last : 0;
        text = "[STAT] " + std::to_string(p.ticks) + " s · " + rtt + " · captura " + std::to_string(p.callbacks) +
               " blocos, intervalo máx " + fixed1(p.interval_max_ms) + " ms · processamento máx " +
               std::to_string(p.process_max_us) + " µs · " + std::to_string(packets) + " pacotes enviados · " +
               std::to_string(errors) + " erros de envio";
    } else {
        text = "[STAT] " + std::to_string(p.ticks) + " s · som do PC desligado · " + rtt;
    }
    std::replace(text.begin(), text.end(), '.', ',');
    return text;
}

std::string capture_started_text(const capture::LoopbackCapture& c, const platform::SockAddr& to,
                                 const protocol::AudioConfig& cfg) {
    return "[AUDIO] " + c.device_name + " (" + c.format_text + "; " + c.period_text + ") -> " + to.text() + " | " +
           protocol::describe_audio_config(cfg);
}

void PcSound::log_line(const std::string& line) {
    log::append(line);
    if (ctx_.debug) std::cout << line << std::endl;
}

void PcSound::session_started(PcSoundSession& s, Clock::time_point now) {
    period_ = PcSoundStatPeriod{};
    period_.start = now;
    start_capture(s, now);
}

void PcSound::switched(PcSoundSession& s, bool from_phone) {
    const bool on = s.streaming;
    const auto now = Clock::now();
    if (on) {
        // Counters start afresh with each stream.
        s.counters = std::make_shared<protocol::PcSoundCounters>();
        s.streaming_since = now;
        s.last_start_attempt = now - 10s;
        start_capture(s, now);
    } else {
        s.capture.reset();
        s.starting.reset();
        s.error_text.clear();
    }
    log_line(std::string("[AUDIO] som do PC no celular: ") + (on ? "ligado" : "desligado") + " (" +
             (from_phone ? "pelo celular" : "neste PC") + ")");
    static constexpr std::string_view texts[2][2] = {
        {i18n::tr_noop("Som do PC no celular desligado neste PC"),
         i18n::tr_noop("Som do PC no celular ligado neste PC")},
        {i18n::tr_noop("Som do PC no celular desligado pelo celular"),
         i18n::tr_noop("Som do PC no celular ligado pelo celular")},
    };
    appstate::push_activity(appstate::kind::info, std::string(texts[from_phone ? 1 : 0][on ? 1 : 0]));
}

// The start runs on a thread of its own: the sound server may be slow or
// silent, and the core must not wait for it.
void PcSound::start_capture(PcSoundSession& s, Clock::time_point now) {
    if (!s.streaming || s.capture || s.starting || now - s.last_start_attempt < 1s) return;
    s.last_start_attempt = now;
    auto dup = ctx_.clone_socket();
    if (dup) s.starting = capture::PendingStart::begin(s.config, std::move(*dup), s.addr, s.counters);
    if (!s.starting) {
        const std::string why = dup ? std::string("thread") : dup.error();
        log_line("[ERRO] captura: " + why);
        s.error_text = why;
    }
}

void PcSound::take_capture(PcSoundSession& s) {
    if (!s.starting) return;
    auto outcome = s.starting->take();
    if (!outcome) return;
    const protocol::AudioConfig used = s.starting->config();
    s.starting.reset();
    if (!s.streaming) return;
    if (!*outcome) {
        log_line("[ERRO] captura: " + outcome->error());
        s.error_text = outcome->error();
        return;
    }
    log_line(capture_started_text(**outcome, s.addr, used));
    s.error_text.clear();
    s.capture = std::move(**outcome);
    if (s.config != used) post_config(s);
}

void PcSound::post_config(const PcSoundSession& s) {
    if (!s.capture) return;
    auto& slot = *s.capture->config_slot;
    std::lock_guard lk(slot.mu);
    slot.pending = s.config;
}

void PcSound::tick(PcSoundSession& s, Clock::time_point now) {
    // As last heard from the sound server: asking it could hold the core.
    auto name = platform::default_output_device_name();
    // A server that has not told its default yet, or has gone, is no move
    // to another output.
    const bool changed = name && output_device && name != output_device;
    if (name) {
        if (name != output_device) audiodrv::spawn_output_probe();
        output_device = std::move(name);
    }
    const bool failed = s.capture && s.capture->failed->load();
    if (failed || (changed && s.streaming)) {
        log_line(std::string(audio_restart_text));
        s.capture.reset();
        s.starting.reset();
        s.last_start_attempt = now - 10s;
    }
    start_capture(s, now);

    auto& p = period_;
    if (s.capture) {
        const auto& c = *s.capture;
        const auto m = protocol::build_sound_stats(*s.counters, c.device_rate, c.device_channels,
                                                   {c.default_period, c.minimum_period, c.engine_period});
        ctx_.send(m.bytes, s.addr);
        p.callbacks += m.blocks;
        p.process_max_us = std::max(p.process_max_us, m.process_max_us);
        p.interval_max_ms = std::max(p.interval_max_ms, static_cast<float>(m.interval_max_us) / 1000.0f);
    }
    ++p.ticks;
    if (s.phone_rtt > 0) {
        p.rtt_sum += s.phone_rtt;
        p.rtt_max = std::max(p.rtt_max, s.phone_rtt);
        ++p.rtt_samples;
    }
    if (now - p.start >= (s.streaming ? 10s : 60s)) {
        log::append(format_pc_sound_stats(p, *s.counters, s.streaming));
        p = PcSoundStatPeriod{};
        p.start = now;
        p.packets_at_last = s.counters->frames_sent.load();
        p.errors_at_last = s.counters->frames_failed.load();
    }
}

}  // namespace torvi::main
