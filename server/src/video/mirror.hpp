// The phone-screen mirror window and its input forwarding.
#pragma once

#include "base/chan.hpp"
#include "link/protocol.hpp"

#include <atomic>
#include <cstdint>
#include <string>
#include <variant>

namespace torvi::mirror {

inline constexpr std::size_t channel_capacity = 512;

namespace msg {
struct Open { std::uint16_t width = 0, height = 0; };
struct Fragment { protocol::Bytes datagram; };
struct Close {};
struct Topmost { bool on = false; };
struct Record { bool on = false; };
}  // namespace msg
using MirrorCommand = std::variant<msg::Open, msg::Fragment, msg::Close, msg::Topmost, msg::Record>;

// What the mirror threads hand the link-features thread: a link kind and its payload.
struct ToFeatures {
    std::uint8_t kind = 0;
    protocol::Bytes payload;
};

// Written by the mirror window, read by the core.
inline std::atomic<bool> window_open{false};
// True while the phone screen is being recorded; written by the mirror worker.
inline std::atomic<bool> recording{false};
// Written by the core from the settings, read by the mirror threads.
inline std::atomic<bool> topmost{false};
inline std::atomic<bool> control{true};
// Whether the phone takes remote input now, and its words on that; written
// by the link-features thread.
inline std::atomic<bool> phone_control_ready{false};
void set_phone_control_hint(std::string hint);
std::string phone_control_hint();

bool spawn_mirror_threads(chan::Receiver<MirrorCommand> rx, chan::Sender<ToFeatures> to_features);

}  // namespace torvi::mirror
