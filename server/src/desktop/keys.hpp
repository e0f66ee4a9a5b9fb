// Keyboard and mouse input that the phone and the deck drive on the PC.
#pragma once

#include "link/protocol_sealed.hpp"
#include "platform/input.hpp"

#include <cstdint>
#include <optional>
#include <memory>
#include <string_view>
#include <vector>

namespace torvi::keys {

// The events as the phone's remote input carries them.
namespace ev = protocol::ev;
using protocol::InputEvent;

// What remote input holds down, so it can be let go.
struct HeldInput {
    std::vector<std::uint8_t> buttons;
    std::vector<std::uint16_t> keys;
    bool empty() const { return buttons.empty() && keys.empty(); }
};

platform::InputRecord key_input(std::uint16_t vk, bool release);

// The records of the events, in order.
std::vector<platform::InputRecord> input_records(const std::vector<InputEvent>& events);
// A button-up for every held button (above 2 skipped), then a key-up for every held key.
std::vector<platform::InputRecord> release_records(const HeldInput& held);

// Whether every character among the records goes as a key every program
// reads (see InputDevice::types_everywhere).
bool surely_typed(platform::InputDevice& device, const std::vector<platform::InputRecord>& records);

// Why input does not reach the windows, for the phone and the Phone page;
// empty while it does (or nothing was tried yet).
std::string_view reach_text(platform::InputReach reach);

inline constexpr std::string_view input_thread_name = "torvi-input";

// `device` driven from a thread of its own (input_thread_name, started on the
// first batch): a send returns at once, so a display server that does not
// answer holds up that thread only; send_then's answer comes from there once
// its batch went. While it waits, at most 256 batches queue; later ones are
// dropped.
std::shared_ptr<platform::InputDevice> queued_input(std::shared_ptr<platform::InputDevice> device);
// Sends the release records as one batch; nothing when nothing is held.
void release_held(platform::InputDevice& device, const HeldInput& held);

}  // namespace torvi::keys
