// The per-application volume mixer and the call ducking of the PC volume.
#pragma once

#include "base/chan.hpp"
#include "link/protocol.hpp"
#include "platform/sound.hpp"
#include "platform/udp.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace torvi::mixer {

namespace msg {
struct SendList { platform::SockAddr to; };
struct SetSession {
    std::uint32_t id = 0;  // -2 PC speakers, -1 system sounds, 0 the PC-sound stream, else a process
    std::uint8_t mute = 2;  // 0 unmute, 1 mute, 2 leave
    std::optional<std::uint8_t> volume;  // 0..100
};
// The master volume one step up (+1) or down (-1); 0 toggles its mute.
struct MasterStep { std::int8_t step = 0; };
// Call ducking: lower the speakers for a call, give them back after it.
struct CallVolume { bool lower = false; };
}  // namespace msg
using MixerCommand = std::variant<msg::SendList, msg::SetSession, msg::MasterStep, msg::CallVolume>;

// Commands from the phone may be dropped: one list request waits at most,
// and a newer setting for a stream replaces the older. Call ducking is kept,
// every step in order.
// In the message namespace, so that a hand-off finds it by its type.
namespace msg {
inline chan::OfferRule offer_rule(const MixerCommand& c) {
    if (std::holds_alternative<msg::SendList>(c)) return {false, 1};
    if (const auto* s = std::get_if<msg::SetSession>(&c)) return {false, (std::uint64_t{2} << 32) | s->id};
    if (std::holds_alternative<msg::CallVolume>(c)) return {true, 0};
    return {};
}
}  // namespace msg
// Small: a flood of commands ends soon after the datagrams do.
inline constexpr std::size_t channel_capacity = 64;

inline constexpr std::int32_t speakers_id = -2;
inline constexpr std::int32_t system_sounds_id = -1;
inline constexpr std::uint32_t system_sounds_key = 0xFFFFFFFFu;
inline constexpr float ducked_level = 0.2f;
inline constexpr float duck_tolerance = 0.02f;

struct MixerEntry {
    std::string name;
    std::int32_t id = 0;
    std::uint8_t mute = 0;
    std::uint8_t volume = 0;  // percent
};

inline constexpr std::string_view mixer_thread_name = "torvi-mixer";
// On `host`, the process's sound connection when none is given.
bool spawn_mixer_thread(platform::UdpSocket socket, chan::Receiver<MixerCommand> rx,
                        std::shared_ptr<platform::SoundHost> host = nullptr);

// Gives back the volume a phone call lowered, when it is still lowered. When
// the sound server cannot be reached it stays to give back later: as soon as
// the server answers again (the mixer worker watches for it), at the
// program's end or at the next start.
void restore_ducked_volume();

// A level (1.0 = full) in whole percent, rounded half away from zero, at most 255.
std::uint8_t level_percent(float level);

// The display name for a program file: known programs by their names, the
// rest with its first letter raised.
std::string app_label(std::string_view file_name);
// "PID {}" when the process cannot be looked at.
std::string app_label_for_process(std::uint32_t pid);

// Programs by name, byte by byte; the system sounds after them.
void sort_entries(std::vector<MixerEntry>& entries);

// The MixerList datagram; entries that do not fit are left out from the first
// that does not.
protocol::Bytes build_mixer_list(std::uint8_t stream_volume, bool stream_muted, const std::vector<MixerEntry>& entries);

}  // namespace torvi::mixer
