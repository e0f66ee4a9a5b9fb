// Remote control of the PC's media sessions.
#pragma once

#include "base/chan.hpp"
#include "platform/udp.hpp"

#include <atomic>
#include <cstdint>
#include <optional>
#include <variant>

namespace torvi::media {

namespace msg {
struct PeerAddress { std::optional<platform::SockAddr> addr; };
struct Action { std::uint8_t action = 0; std::uint32_t value = 0; };
struct ArtRequest { std::uint32_t art_id = 0; };
struct CallPause { bool pause = false; };
}  // namespace msg
using MediaCommand = std::variant<msg::PeerAddress, msg::Action, msg::ArtRequest, msg::CallPause>;

// Code of the worker's last media-status message; 1: a full-screen program is in front.
inline std::atomic<std::uint8_t> status_code{0};

bool spawn_media_thread(platform::UdpSocket socket, chan::Receiver<MediaCommand> rx, bool debug);

}  // namespace torvi::media
