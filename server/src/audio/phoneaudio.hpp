// The phone's sound played on the PC's default output.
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
struct SetPeer { std::optional<platform::SockAddr> addr; };
struct Datagram { protocol::Bytes datagram; };
struct SetEnabled { bool on = false; };
}  // namespace msg
using PhoneAudioCommand = std::variant<msg::SetPeer, msg::Datagram, msg::SetEnabled>;

// Sound from the phone may be dropped; the rest is kept, the newest of each kind.
// In the message namespace, so that a hand-off finds it by its type.
namespace msg {
inline chan::OfferRule offer_rule(const PhoneAudioCommand& c) {
    if (std::holds_alternative<msg::Datagram>(c)) return {};
    return {true, c.index() + 1};
}
}  // namespace msg

struct PhoneSoundStatus {
    std::mutex mu;
    std::string text;
    bool playing = false;
};

// The 13-byte feedback: state, buffered milliseconds, losses.
protocol::Bytes build_feedback(std::uint8_t state, float buffered_ms, std::uint32_t losses);

bool spawn_playback_thread(platform::UdpSocket socket, chan::Receiver<PhoneAudioCommand> rx,
                           std::shared_ptr<PhoneSoundStatus> status, bool enabled);

}  // namespace torvi::phoneaudio
