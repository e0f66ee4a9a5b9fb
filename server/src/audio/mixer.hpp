// The per-application volume mixer and the call ducking of the PC volume.
#pragma once

#include "base/chan.hpp"
#include "platform/udp.hpp"

#include <cstdint>
#include <optional>
#include <variant>

namespace torvi::mixer {

namespace msg {
struct SendList { platform::SockAddr to; };
struct SetSession {
    std::uint32_t id = 0;  // -2 PC speakers, 0 the PC-sound stream, else a session
    std::uint8_t mute = 2;  // 0 unmute, 1 mute, 2 leave
    std::optional<std::uint8_t> volume;  // 0..100
};
// The master volume one step up (+1) or down (-1); 0 toggles its mute.
struct MasterStep { std::int8_t step = 0; };
struct CallVolume { bool lower = false; };
// A call lowers the speakers (on) and gives back what it lowered (off).
struct Duck { bool on = false; };
}  // namespace msg
using MixerCommand = std::variant<msg::SendList, msg::SetSession, msg::MasterStep, msg::CallVolume, msg::Duck>;

bool spawn_mixer_thread(platform::UdpSocket socket, chan::Receiver<MixerCommand> rx);

// Gives back the volume a phone call lowered, when it is still lowered.
void restore_ducked_volume();

}  // namespace torvi::mixer
