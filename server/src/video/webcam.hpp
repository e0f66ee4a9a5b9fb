// The virtual camera fed with the phone's camera.
#pragma once

#include "base/chan.hpp"
#include "link/protocol.hpp"
#include "platform/udp.hpp"

#include <atomic>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace torvi::webcam {

struct CameraDll {
    bool registered = false;
};

// Prepares the virtual camera, registering it for this user when asked.
std::expected<CameraDll, std::string> load_camera_dll(bool register_camera);
void unregister_camera(CameraDll& camera);

inline constexpr std::size_t channel_capacity = 512;

namespace msg {
struct PeerAddress { std::optional<platform::SockAddr> addr; };
struct Config { protocol::CamCfg cfg; };
struct Datagram { protocol::Bytes datagram; };
struct Enable { bool on = false; };
struct Register32 {};
struct Record { bool on = false; };
}  // namespace msg
using WebcamCommand = std::variant<msg::PeerAddress, msg::Config, msg::Datagram, msg::Enable, msg::Register32, msg::Record>;

// True while the webcam is being recorded; written by the webcam worker.
inline std::atomic<bool> recording{false};

struct WebcamStatus {
    std::mutex mu;
    std::string text;
    bool on = false;
    bool in_use = false;
    bool registration_known = false;
};

bool spawn_webcam_thread(platform::UdpSocket socket, chan::Receiver<WebcamCommand> rx,
                         std::optional<CameraDll> camera, std::shared_ptr<WebcamStatus> status, bool debug);

}  // namespace torvi::webcam
