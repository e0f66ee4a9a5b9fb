// The phone's sound played on the PC.
#pragma once

#include "base/chan.hpp"
#include "link/protocol.hpp"
#include "platform/udp.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace torvi::phoneaudio {

inline constexpr std::size_t channel_capacity = 256;

namespace msg {
struct PeerAddress { std::optional<platform::SockAddr> addr; };
struct Audio { protocol::Bytes datagram; };
struct SetEnabled { bool on = false; };
}  // namespace msg
using PhoneAudioCommand = std::variant<msg::PeerAddress, msg::Audio, msg::SetEnabled>;

struct PhoneAudioStatus {
    std::mutex mu;
    std::string text;
    bool playing = false;
};

bool spawn_playback_thread(platform::UdpSocket socket, chan::Receiver<PhoneAudioCommand> rx,
                           std::shared_ptr<PhoneAudioStatus> status, bool enabled);

}  // namespace torvi::phoneaudio
