#include "core/sealed.hpp"

#include "base/log.hpp"
#include "base/settings.hpp"
#include "base/utf8.hpp"
#include "base/utf8_bytes.hpp"
#include "core/corestate.hpp"
#include "platform/process.hpp"

#include <algorithm>

using namespace std::chrono_literals;

namespace torvi::main {

namespace {

constexpr auto held_input_life = 2s;
constexpr auto perf_request_life = 10s;
constexpr auto perf_period = 2s;
constexpr std::string_view deck_off_reply = "Deck desligado no PC (Torvi Server → Celular)";

}  // namespace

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


bool foreground_is_elevated() { return false; }

// ---- Core: records from the phone ---------------------------------------------------
//
// Per inner kind: who may send it, the shortest record acted on, and the
// handler. Kinds nobody registered are ignored. Only the paired session
// holds a cipher, so for now every kind comes from it.
void Core::add_sealed_routes() {
    auto route = [this](std::uint8_t kind, std::size_t min, void (Core::*handle)(protocol::ByteView, Clock::time_point)) {
        routes_.sealed(kind, {Access::PairedSession, min,
                              [this, handle](protocol::ByteView d, Clock::time_point now) { (this->*handle)(d, now); }});
    };
    // kind                      min                              handler
    route(sealed::deck,                1,                               &Core::on_deck);
    route(sealed::clip_text,           protocol::fragment_header_size,  &Core::on_clip_text);
    route(sealed::battery,             4,                               &Core::on_battery);
    route(sealed::clip_request,        0,                               &Core::on_clip_request);
    route(sealed::remote_input,        protocol::remote_input_min,      &Core::on_remote_input);
    route(sealed::clip_text_sensitive, protocol::fragment_header_size,  &Core::on_sensitive_clip_text);
    route(sealed::phone_report,        protocol::phone_report_min,      &Core::on_phone_report);
}

void Core::sealed_record(std::uint8_t kind, protocol::ByteView d, const platform::SockAddr& from,
                         Clock::time_point now) {
    const features::SealedRoute* route = routes_.sealed_route(kind);
    if (!route || !allowed(route->access, from) || d.size() < route->min_size) return;
    route->handle(d, now);
}

void Core::on_deck(protocol::ByteView d, Clock::time_point) {
    if (!settings::load().deck) {
        protocol::Bytes out{0};
        protocol::put_bytes(out, protocol::as_bytes(deck_off_reply));
        send_sealed(sealed::deck_reply, out);
        return;
    }
    (void)workers.deck.try_send(deck::DeckAction{d[0], utf8::from_utf8_lossy(d.subspan(1))});
}

void Core::on_clip_text(protocol::ByteView d, Clock::time_point) { clip_from_phone(d, false); }

void Core::on_sensitive_clip_text(protocol::ByteView d, Clock::time_point) { clip_from_phone(d, true); }

void Core::clip_from_phone(protocol::ByteView d, bool sensitive) {
    auto text = protocol::reassemble_fragment(clip_assembly_, d);
    if (!text) return;
    const bool ok = desktop.clipboard->set_text(*text, sensitive);
    log::append("[CLIP] celular -> PC (" + std::to_string(utf8::char_count(*text)) + " caracteres, " +
                (ok ? "ok" : "falhou") + ")");
}

void Core::on_battery(protocol::ByteView d, Clock::time_point now) {
    phone_battery_ = PhoneBattery{d[0], d[1] != 0, static_cast<float>(protocol::get_i16(d, 2)) / 10.0f, now};
}

void Core::on_clip_request(protocol::ByteView, Clock::time_point) {
    // A new id: a phone keeping the last text by id and length would
    // otherwise show the previous text when the new one is as long.
    if (last_clip_text_) send_long_text(*last_clip_text_);
}

void Core::on_phone_report(protocol::ByteView d, Clock::time_point now) {
    auto report = protocol::parse_phone_report(d);
    if (!report) return;
    if (d[0] != 0) {
        perf_requested_at_ = now;
        desktop.perf->touch_request();
    }
    phone_report_ = {{*report, now}};
}

void Core::on_remote_input(protocol::ByteView d, Clock::time_point now) {
    auto input = protocol::parse_remote_input(d);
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
        flags = protocol::input_enabled;
        if (!platform::is_elevated() && foreground_is_elevated()) flags |= protocol::input_blocked_by_elevation;
        if (desktop.desktop_locked()) flags |= protocol::input_desktop_locked;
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

// Held keys wait for their release and a perf request for its samples.
bool Core::remote_work_timed(Clock::time_point now) const {
    return !held_input_.empty() || (perf_requested_at_ && now - *perf_requested_at_ < perf_request_life);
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
