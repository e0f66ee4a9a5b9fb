#include "features/remoteinput/remoteinput.hpp"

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
    // A desktop that can remember the consent asks for it once, not every run.
    platform::keep_input_consent({[] { return settings::load().remote_desktop_token; }, settings::set_remote_desktop_token});
    routes.sealed(sealed::remote_input, {Access::PairedSession,
                                         [this](auto d, auto now) { on_remote_input(d, now); }});
    routes.command<ui::cmd::SetRemoteInput>([this](const ui::cmd::SetRemoteInput& cmd, Clock::time_point) {
        settings::set_remote_input(cmd.on);
        if (!cmd.on) release_held_input();
        enabled_ = cmd.on;
    });
}

void RemoteInputFeature::periodic(Clock::time_point now) { release_stale_input(now); }

void RemoteInputFeature::fill(ui::UiSnapshot& s, Clock::time_point) {
    s.remote_input_failure =
        worker::first_failure({keys::input_thread_name, platform::keymap_thread_name, platform::portal_thread_name});
    if (s.remote_input_failure.empty()) s.remote_input_failure = keys::reach_text(keys->reach());
}

void RemoteInputFeature::on_remote_input(protocol::ByteView d, Clock::time_point now) {
    auto input = protocol::parse_remote_input(d);
    if (!input) return;
    DesktopServices& desktop = core_->desktop_services();
    std::uint8_t flags = 0;
    bool unsure = false;
    if (enabled_) {
        const bool in_order = input->sequence == 0 || input->sequence == input_seq_ + 1;
        if (in_order) {
            if (input->sequence != 0) input_seq_ = input->sequence;
            bool release = false;
            for (const auto& e : input->events) {
                update_id_sets(held_input_, e);
                release = release || std::holds_alternative<keys::ev::Release>(e);
            }
            if (release) keys::release_held(*keys, held_input_);
            // Asked before the batch is queued, so it waits for no batch.
            unsure = !keys::surely_typed(*keys, keys::input_records(input->events));
            keys::send_input_list(*keys, input->events);
            last_remote_input_at_ = now;
            input_session_ = core_->phone_session()->started;
        }
        flags = protocol::input_enabled;
        if (!platform::is_elevated() && foreground_is_elevated()) flags |= protocol::input_blocked_by_elevation;
        // Until the desktop lets input in (consent, a portal, an X window in
        // focus), and for text that only some programs read.
        if (keys->reach() != platform::InputReach::Delivered || unsure) flags |= protocol::input_not_delivered;
        if (desktop.desktop_locked()) flags |= protocol::input_desktop_locked;
    }
    protocol::Bytes ack;
    protocol::put_u32(ack, input_seq_);
    protocol::put_u8(ack, flags);
    core_->send_sealed(sealed::input_ack, ack);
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
