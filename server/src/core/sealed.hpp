// The small messages a paired phone and the PC exchange inside sealed records.
#pragma once

#include "desktop/keys.hpp"
#include "link/protocol.hpp"
#include "ui/commands.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace torvi::main {

// Inner kinds, named by what the phone sends; the PC's records reuse the numbers.
namespace sealed {
inline constexpr std::uint8_t deck = 1, clip_text = 2, battery = 3, clip_request = 4, remote_input = 5,
                              laser = 6, clip_text_sensitive = 7, phone_report = 8;
// PC to phone.
inline constexpr std::uint8_t deck_reply = 1, find_phone = 3, input_ack = 4, perf = 5, lock_state = 6;
}  // namespace sealed

// Input flags of the acknowledgement.
inline constexpr std::uint8_t input_enabled = 1, input_blocked_by_elevation = 2, input_desktop_locked = 4;

struct RemoteInput {
    std::uint32_t sequence = 0;
    std::vector<keys::InputEvent> events;
};

// None when the record is short, has an unknown letter or an event cut short.
std::optional<RemoteInput> parse_remote_input(protocol::ByteView data);
void update_id_sets(keys::HeldInput& held, const keys::InputEvent& event);
// None below 11 bytes; the extended fields count from 21.
std::optional<ui::PhoneReport> parse_phone_report(protocol::ByteView data);
// Whether the foreground window belongs to a process input cannot reach.
// Linux has no such boundary between one user's windows.
bool foreground_is_elevated();

}  // namespace torvi::main
