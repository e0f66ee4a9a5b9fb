// The phone as the PC's mouse and keyboard: its input records applied in
// sequence, and what they hold down let go when the phone falls silent or
// leaves.
#pragma once

#include "desktop/keys.hpp"
#include "features/unit.hpp"
#include "platform/input.hpp"

#include <memory>

namespace torvi::features {

void update_id_sets(keys::HeldInput& held, const keys::InputEvent& event);
// Whether the foreground window belongs to a process input cannot reach.
// Linux has no such boundary between one user's windows.
bool foreground_is_elevated();

class RemoteInputFeature : public Feature {
public:
    void attach(Registry& routes, CoreAccess& core) override;
    void periodic(Clock::time_point now) override;
    void fill(ui::UiSnapshot& s, Clock::time_point now) override;
    // Held keys wait for their release.
    bool quick_tick_wanted(Clock::time_point) const override { return !held_input_.empty(); }

    std::uint32_t input_seq() const { return input_seq_; }

    // Driven from a thread of its own: the X server may be slow to answer.
    // Tests swap it for a fake.
    std::shared_ptr<platform::InputDevice> keys = torvi::keys::queued_input(platform::default_input_device());

private:
    void on_remote_input(protocol::ByteView d, Clock::time_point now);
    void release_held_input();
    // Keys and buttons left held by a silent or departed phone.
    void release_stale_input(Clock::time_point now);

    CoreAccess* core_ = nullptr;
    bool enabled_ = true;
    std::uint32_t input_seq_ = 0;  // outlives sessions
    keys::HeldInput held_input_;
    std::optional<Clock::time_point> last_remote_input_at_;
    std::optional<Clock::time_point> input_session_;  // start of the session that pressed held input
};

}  // namespace torvi::features
