// The phone's microphone played into the PC's virtual microphone.
#pragma once

#include "base/chan.hpp"
#include "link/protocol.hpp"
#include "platform/udp.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace torvi::mic {

inline constexpr std::size_t channel_capacity = 256;

namespace msg {
struct PeerAddress { std::optional<platform::SockAddr> addr; };
struct State { bool active = false; bool second = false; };
struct Audio { protocol::Bytes datagram; };
struct InstallCable {};
}  // namespace msg
using MicCommand = std::variant<msg::PeerAddress, msg::State, msg::Audio, msg::InstallCable>;

struct MicStatus {
    std::mutex mu;
    std::string text;
    bool active = false;  // phone microphone sound is arriving
    bool cable_missing = false;
};

bool spawn_mic_thread(platform::UdpSocket socket, chan::Receiver<MicCommand> rx,
                      std::shared_ptr<MicStatus> status, bool debug);

}  // namespace torvi::mic
