#include "features/remoteinput/remoteinput.hpp"

#include "base/i18n.hpp"
#include "base/settings.hpp"
#include "base/worker.hpp"
#include "features/desktop_services.hpp"
#include "platform/process.hpp"

#include <algorithm>

using namespace std::chrono_literals;

namespace torvi::features {

namespace {

namespace sealed = protocol::sealed;

constexpr auto held_input_life = 2s;
// A batch the desktop has not taken by then is acknowledged as not delivered.
constexpr auto outcome_wait = 2s;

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

void RemoteInputFeature::attach(Registry& routes, CoreAccess& core) {
    core_ = &core;
    enabled_ = settings::load().remote_input;
    auto [tx, rx] = chan::unbounded<Outcome>();
    outcomes_tx_ = std::move(tx);
    outcomes_ = std::move(rx);
    // A desktop that can remember the consent asks for it once, not every run.
    platform::keep_input_consent({[] { return settings::load().remote_desktop_token; }, settings::set_remote_desktop_token});
    routes.sealed(sealed::remote_input, {Access::PairedSession,
                                         [this](auto d, auto now) { on_remote_input(d, now); }});
    routes.command<ui::cmd::SetRemoteInput>([this](const ui::cmd::SetRemoteInput& cmd, Clock::time_point) {
        settings::set_remote_input(cmd.on);
        if (!cmd.on) release_held_input();
        // Switched back on: a refusal on the PC is asked again at the next input.
        if (cmd.on && !enabled_) keys->ask_again();
        enabled_ = cmd.on;
    });
}

void RemoteInputFeature::periodic(Clock::time_point now) {
    release_stale_input(now);
    send_acks(now);
}

std::optional<Clock::time_point> RemoteInputFeature::next_due(Clock::time_point) const {
    for (const auto& a : acks_)
        if (a.batch != 0) return a.at + outcome_wait;
    return std::nullopt;
}

void RemoteInputFeature::fill(ui::UiSnapshot& s, Clock::time_point) {
    s.remote_input_failure =
        worker::first_failure({keys::input_thread_name, platform::keymap_thread_name, platform::portal_thread_name});
    if (!s.remote_input_failure.empty()) return;
    const auto reach = keys->reach();
    // The page says too how long the refusal holds.
    s.remote_input_failure = reach == platform::InputReach::Refused
                                 ? i18n::tr_noop("Recusado no PC até religar esta opção ou reiniciar")
                                 : keys::reach_text(reach);
}

void RemoteInputFeature::on_remote_input(protocol::ByteView d, Clock::time_point now) {
    auto input = protocol::parse_remote_input(d);
    if (!input) return;
    DesktopServices& desktop = core_->desktop_services();
    PendingAck ack{.at = now};
    if (enabled_) {
        const bool in_order = input->sequence == 0 || input->sequence == input_seq_ + 1;
        if (in_order) {
            if (input->sequence != 0) input_seq_ = input->sequence;
            bool release = false;
            for (const auto& e : input->events) {
                update_id_sets(held_input_, e);
                release = release || std::holds_alternative<keys::ev::Release>(e);
            }
            auto records = keys::input_records(input->events);
            // Asked before the batch is queued, so it waits for no batch.
            // Text that only some programs read is not told as delivered.
            ack.not_delivered = !keys::surely_typed(*keys, records);
            // The record's own keys let go first; a record with nothing else
            // is told by that batch.
            if (release && records.empty()) records = keys::release_records(held_input_);
            else if (release) keys::release_held(*keys, held_input_);
            if (!records.empty()) {
                ack.batch = ++batches_;
                keys->send_then(records, [tx = outcomes_tx_, batch = ack.batch, n = records.size()](
                                             std::size_t sent, platform::InputReach reach) {
                    (void)tx.send(Outcome{batch, sent == n && reach == platform::InputReach::Delivered});
                });
            }
            last_remote_input_at_ = now;
            input_session_ = core_->phone_session()->started;
        }
        ack.flags = protocol::input_enabled;
        if (!platform::is_elevated() && foreground_is_elevated()) ack.flags |= protocol::input_blocked_by_elevation;
        if (desktop.desktop_locked()) ack.flags |= protocol::input_desktop_locked;
    }
    ack.seq = input_seq_;
    acks_.push_back(ack);
    send_acks(now);
}

void RemoteInputFeature::send_acks(Clock::time_point now) {
    // One that comes after its acknowledgement went is dropped.
    while (auto o = outcomes_.try_recv())
        if (o->batch > acked_batch_) outcomes_seen_[o->batch] = o->delivered;
    while (!acks_.empty()) {
        PendingAck& a = acks_.front();
        bool delivered = false;
        if (a.batch != 0) {
            const auto it = outcomes_seen_.find(a.batch);
            if (it != outcomes_seen_.end()) {
                delivered = it->second;
            } else if (now - a.at < outcome_wait) {
                break;
            }
            acked_batch_ = a.batch;
            last_delivered_ = delivered;
            outcomes_seen_.erase(outcomes_seen_.begin(), outcomes_seen_.upper_bound(a.batch));
        } else {
            // Answered as the last batch was; before any, as the desktop lets
            // input in (consent, a portal, an X window in focus).
            delivered = last_delivered_.value_or(keys->reach() == platform::InputReach::Delivered);
        }
        std::uint8_t flags = a.flags;
        if (flags != 0 && (!delivered || a.not_delivered)) flags |= protocol::input_not_delivered;
        protocol::Bytes out;
        protocol::put_u32(out, a.seq);
        protocol::put_u8(out, flags);
        core_->send_sealed(sealed::input_ack, out);
        acks_.pop_front();
    }
}

void RemoteInputFeature::release_held_input() {
    if (held_input_.empty()) return;
    keys::release_held(*keys, held_input_);
    held_input_ = {};
}

void RemoteInputFeature::release_stale_input(Clock::time_point now) {
    if (!held_input_.empty() && last_remote_input_at_ && now - *last_remote_input_at_ > held_input_life)
        release_held_input();
    // A phone replaced within one turn counts as gone too.
    const SessionView* session = core_->phone_session();
    if (input_session_ && (!session || session->started != *input_session_)) {
        release_held_input();
        input_session_.reset();
    }
}

}  // namespace torvi::features
