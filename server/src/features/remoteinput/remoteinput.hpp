// The phone as the PC's mouse and keyboard: its input records applied in
// sequence, and what they hold down let go when the phone falls silent or
// leaves.
#pragma once

#include "desktop/keys.hpp"
#include "features/unit.hpp"
#include "platform/input.hpp"

#include <deque>
#include <map>
#include <memory>

namespace torvi::features {

void update_id_sets(keys::HeldInput& held, const keys::InputEvent& event);
// Whether the foreground window belongs to a process input cannot reach.
// Linux has no such boundary between one user's windows.
bool foreground_is_elevated();

class RemoteInputFeature : public Feature {
public:
    void attach(Registry& routes, CoreAccess& core) override;
    void ring_on(const std::shared_ptr<chan::Bell>& bell) override { outcomes_.ring_on(bell); }
    void periodic(Clock::time_point now) override;
    std::optional<Clock::time_point> next_due(Clock::time_point) const override;
    void fill(ui::UiSnapshot& s, Clock::time_point now) override;
    // Held keys wait for their release.
    bool quick_tick_wanted(Clock::time_point) const override { return !held_input_.empty(); }

    std::uint32_t input_seq() const { return input_seq_; }

    // Driven from a thread of its own: the X server may be slow to answer.
    // Tests swap it for a fake.
    std::shared_ptr<platform::InputDevice> keys = torvi::keys::queued_input(platform::default_input_device());

private:
    // An acknowledgement waits for the outcome of its record's batch.
    struct PendingAck {
        std::uint32_t seq = 0;
        std::uint8_t flags = 0;  // all but "not delivered"
        bool not_delivered = false;
        std::uint64_t batch = 0;  // 0: none of its own (a repeated or empty record)
        Clock::time_point at{};
    };
    struct Outcome {
        std::uint64_t batch = 0;
        bool delivered = false;
    };

    void on_remote_input(protocol::ByteView d, Clock::time_point now);
    // Sends the acknowledgements whose outcome came, in order.
    void send_acks(Clock::time_point now);
    void release_held_input();
    // Keys and buttons left held by a silent or departed phone.
    void release_stale_input(Clock::time_point now);

    CoreAccess* core_ = nullptr;
    bool enabled_ = true;
    std::uint32_t input_seq_ = 0;  // outlives sessions
    keys::HeldInput held_input_;
    std::optional<Clock::time_point> last_remote_input_at_;
    std::optional<Clock::time_point> input_session_;  // start of the session that pressed held input
    std::deque<PendingAck> acks_;
    std::uint64_t batches_ = 0;  // the batches that carry an acknowledgement, numbered
    std::uint64_t acked_batch_ = 0;
    std::optional<bool> last_delivered_;
    std::map<std::uint64_t, bool> outcomes_seen_;
    chan::Sender<Outcome> outcomes_tx_;
    chan::Receiver<Outcome> outcomes_;
};

}  // namespace torvi::features
