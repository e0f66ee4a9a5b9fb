// The phone's microphone played into the PC's virtual microphone: a null
// sink that the worker plays into and a source on its monitor that other
// programs record from.
#pragma once

#include "base/chan.hpp"
#include "link/protocol.hpp"
#include "platform/udp.hpp"

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace torvi::platform {
class SoundHost;
}

namespace torvi::mic {

inline constexpr std::size_t channel_capacity = 256;

inline constexpr const char* cable_sink = "torvi_mic_input";
inline constexpr const char* cable_sink_description = "Torvi Mic Input";
inline constexpr const char* cable_source = "torvi_mic";
inline constexpr const char* cable_source_description = "Torvi Microphone";

namespace msg {
struct SetPeer { std::optional<platform::SockAddr> addr; };
struct MicState { bool mic_on = false; bool keep_open = false; };
struct Datagram { protocol::Bytes datagram; };
struct InstallVirtualMic {};
}  // namespace msg
using MicCommand = std::variant<msg::SetPeer, msg::MicState, msg::Datagram, msg::InstallVirtualMic>;

// Sound from the phone may be dropped; the rest is kept, the newest of each kind.
// In the message namespace, so that a hand-off finds it by its type.
namespace msg {
inline chan::OfferRule offer_rule(const MicCommand& c) {
    if (std::holds_alternative<msg::Datagram>(c)) return {};
    return {true, c.index() + 1};
}
}  // namespace msg

struct MicStatus {
    std::mutex mu;
    std::string text;
    bool in_use = false;
    bool offer_install = false;
};

// The installation's outcome in this run.
enum InstallStatus : std::uint8_t {
    install_none = 0xFF,
    install_running = 10,
    install_done = 1,
    install_failed = 5,
};

// The 18-byte feedback: cable, recording, buffered milliseconds, losses, underruns.
protocol::Bytes build_feedback(std::uint8_t cable, std::uint8_t recording, float buffered_ms, std::uint32_t losses,
                               std::uint32_t underruns);

// Loads whichever of the sink and the source is missing; 0 when both exist
// afterwards, 5 when the sound server refused or did not answer.
std::uint8_t load_virtual_mic(platform::SoundHost& host);

// The file whose presence means the user created the virtual microphone.
std::optional<std::filesystem::path> installed_marker();

bool spawn_mic_thread(platform::UdpSocket socket, chan::Receiver<MicCommand> rx,
                      std::shared_ptr<MicStatus> status, bool debug);

}  // namespace torvi::mic
