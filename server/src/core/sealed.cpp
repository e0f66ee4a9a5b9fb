#include "core/sealed.hpp"

#include "base/log.hpp"
#include "base/settings.hpp"
#include "base/utf8.hpp"
#include "core/corestate.hpp"
#include "platform/process.hpp"

#include <algorithm>

using namespace std::chrono_literals;

namespace torvi::main {

namespace {

constexpr auto held_input_life = 2s;
constexpr auto perf_request_life = 10s;
constexpr auto perf_period = 2s;
constexpr std::size_t phone_report_min = 11, phone_report_full = 21;
constexpr std::string_view deck_off_reply = "Deck desligado no PC (Torvi Server → Celular)";

std::int16_t get_i16(protocol::ByteView d, std::size_t at) { return static_cast<std::int16_t>(protocol::get_u16(d, at)); }

std::string text_of(protocol::ByteView d) {
    return utf8::sanitize(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
}

}  // namespace

std::optional<RemoteInput> parse_remote_input(protocol::ByteView d) {
    if (d.size() < 4) return std::nullopt;
    RemoteInput r;
    r.sequence = protocol::get_u32(d, 0);
    std::size_t at = 4;
    auto has = [&](std::size_t n) { return d.size() - at >= n; };
    while (at < d.size()) {
        const char letter = static_cast<char>(d[at++]);
        switch (letter) {
            case 'M':
                if (!has(4)) return std::nullopt;
                r.events.emplace_back(keys::ev::Move{get_i16(d, at), get_i16(d, at + 2)});
                at += 4;
                break;
            case 'W':
                if (!has(4)) return std::nullopt;
                r.events.emplace_back(keys::ev::Wheel{get_i16(d, at), get_i16(d, at + 2)});
                at += 4;
                break;
            case 'B':
                if (!has(2)) return std::nullopt;
                r.events.emplace_back(keys::ev::Button{d[at], d[at + 1] != 0});
                at += 2;
                break;
            case 'K':
                if (!has(3)) return std::nullopt;
                r.events.emplace_back(keys::ev::Key{protocol::get_u16(d, at), d[at + 2] != 0});
                at += 3;
                break;
            case 'T': {
                if (!has(2)) return std::nullopt;
                const std::size_t n = protocol::get_u16(d, at);
                at += 2;
                if (!has(n)) return std::nullopt;
                r.events.emplace_back(keys::ev::Text{text_of(d.subspan(at, n))});
                at += n;
                break;
            }
            case 'R': r.events.emplace_back(keys::ev::Release{}); break;
            default: return std::nullopt;
        }
    }
    return r;
}

void update_id_sets(keys::HeldInput& held, const keys::InputEvent& event) {
    if (const auto* b = std::get_if<keys::ev::Button>(&event)) {
        auto& v = held.buttons;
        if (b->pressed) {
            if (std::find(v.begin(), v.end(), b->id) == v.end()) v.push_back(b->id);
        } else {
            std::erase(v, b->id);
        }
    } else if (const auto* k = std::get_if<keys::ev::Key>(&event)) {
        auto& v = held.keys;
        if (k->pressed) {
            if (std::find(v.begin(), v.end(), k->vk) == v.end()) v.push_back(k->vk);
        } else {
            std::erase(v, k->vk);
        }
    }
}

std::optional<ui::PhoneReport> parse_phone_report(protocol::ByteView d) {
    if (d.size() < phone_report_min) return std::nullopt;
    ui::PhoneReport r;
    r.memory_used_percent = std::min<std::uint8_t>(d[1], 100);
    r.storage_free_mib = protocol::get_u32(d, 2);
    r.storage_total_mib = protocol::get_u32(d, 6);
    r.thermal_state = std::min<std::uint8_t>(d[10], 6);
    if (d.size() >= phone_report_full) {
        r.memory_total_mib = protocol::get_u32(d, 11);
        r.memory_total_known = r.memory_total_mib != 0;
        r.wifi_rssi = static_cast<std::int8_t>(d[15]);
        r.link_mbps = protocol::get_u16(d, 16);
        r.wifi_mhz = protocol::get_u16(d, 18);
        r.on_usb = (d[20] & 1) != 0;
        r.battery_saver = (d[20] & 2) != 0;
    }
    return r;
}

bool foreground_is_elevated() { return false; }

// ---- Core: records from the phone ---------------------------------------------------

void Core::sealed_record(std::uint8_t kind, protocol::ByteView d, Clock::time_point now) {
    switch (kind) {
        case sealed::deck: {
            if (d.empty()) return;
            if (!settings::load().deck) {
                protocol::Bytes out{0};
                protocol::put_bytes(out, protocol::as_bytes(deck_off_reply));
                send_sealed(sealed::deck_reply, out);
                return;
            }
            (void)workers.deck.try_send(deck::DeckAction{d[0], text_of(d.subspan(1))});
            return;
        }
        case sealed::clip_text:
        case sealed::clip_text_sensitive: {
            auto text = protocol::reassemble_fragment(clip_assembly_, d);
            if (!text) return;
            const bool ok = desktop.clipboard->set_text(*text, kind == sealed::clip_text_sensitive);
            log::append("[CLIP] celular -> PC (" + std::to_string(utf8::char_count(*text)) + " caracteres, " +
                        (ok ? "ok" : "falhou") + ")");
            return;
        }
        case sealed::battery:
            if (d.size() < 4) return;
            phone_battery_ = PhoneBattery{d[0], d[1] != 0, static_cast<float>(get_i16(d, 2)) / 10.0f, now};
            return;
        case sealed::clip_request:
            // A new id: a phone keeping the last text by id and length would
            // otherwise show the previous text when the new one is as long.
            if (last_clip_text_) send_long_text(*last_clip_text_);
            return;
        case sealed::remote_input: remote_input(d, now); return;
        case sealed::laser:
            if (d.size() < 5) return;
            (void)workers.laser.try_send(
                laser::msg::Point{d[0] != 0, protocol::get_u16(d, 1), protocol::get_u16(d, 3)});
            return;
        case sealed::phone_report: {
            auto report = parse_phone_report(d);
            if (!report) return;
            if (d[0] != 0) {
                perf_requested_at_ = now;
                desktop.perf->touch_request();
            }
            phone_report_ = {{*report, now}};
            return;
        }
        default: return;
    }
}

void Core::remote_input(protocol::ByteView d, Clock::time_point now) {
    auto input = parse_remote_input(d);
    if (!input) return;
    std::uint8_t flags = 0;
    if (remote_input_) {
        const bool in_order = input->sequence == 0 || input->sequence == input_seq_ + 1;
        if (in_order) {
            if (input->sequence != 0) input_seq_ = input->sequence;
            bool release = false;
            for (const auto& e : input->events) {
                update_id_sets(held_input_, e);
                release = release || std::holds_alternative<keys::ev::Release>(e);
            }
            if (release) keys::release_held(*desktop.keys, held_input_);
            keys::send_input_list(*desktop.keys, input->events);
            last_remote_input_at_ = now;
            input_session_ = session_->started;
        }
        flags = input_enabled;
        if (!platform::is_elevated() && foreground_is_elevated()) flags |= input_blocked_by_elevation;
        if (desktop.desktop_locked()) flags |= input_desktop_locked;
    }
    protocol::Bytes ack;
    protocol::put_u32(ack, input_seq_);
    protocol::put_u8(ack, flags);
    send_sealed(sealed::input_ack, ack);
}

// ---- Core: what the PC sends ----------------------------------------------------------

void Core::send_fragments(std::uint32_t id, std::string_view text) {
    for (const auto& f : protocol::split_fragments(id, text)) send_sealed(sealed::clip_text, f);
}

void Core::send_long_text(std::string_view text) { send_fragments(++long_message_id_, text); }

void Core::release_held_input() {
    if (held_input_.empty()) return;
    keys::release_held(*desktop.keys, held_input_);
    held_input_ = {};
}

void Core::release_stale_input(Clock::time_point now) {
    if (!held_input_.empty() && last_remote_input_at_ && now - *last_remote_input_at_ > held_input_life)
        release_held_input();
    // A phone replaced within one turn counts as gone too.
    if (input_session_ && (!session_ || session_->started != *input_session_)) {
        release_held_input();
        input_session_.reset();
    }
}

void Core::send_perf(Clock::time_point now) {
    if (!perf_requested_at_ || now - *perf_requested_at_ >= perf_request_life) return;
    if (perf_sent_at_ && now - *perf_sent_at_ < perf_period) return;
    perf_sent_at_ = now;
    const auto sample = desktop.perf->latest_sample();
    if (!sample) return;
    protocol::Bytes out{sample->cpu_percent, sample->memory_percent, sample->gpu_percent};
    protocol::put_u32(out, sample->memory_total_mib);
    send_sealed(sealed::perf, out);
}

}  // namespace torvi::main
