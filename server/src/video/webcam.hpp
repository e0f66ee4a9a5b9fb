// The virtual camera fed with the phone's camera.
#pragma once

#include "base/answer.hpp"
#include "base/chan.hpp"
#include "link/protocol.hpp"
#include "platform/camera.hpp"
#include "platform/udp.hpp"
#include "video/rec.hpp"
#include "video/video.hpp"

#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace torvi::webcam {

// The camera backend and what the registration test said of it.
struct CameraDll {
    std::uint8_t registered = 0;  // 1 while the camera device exists
    std::shared_ptr<platform::VirtualCamera> camera;
};

// Finds the camera device; an error text when there is none. The device
// cannot be registered per user here: register_camera changes nothing.
std::expected<CameraDll, std::string> load_camera_dll(bool register_camera);
void unregister_camera(CameraDll& camera);
// The camera found at the program's start, before its window, waits here
// for the webcam's worker, whose start takes it once.
void keep_found_camera(CameraDll camera);
std::optional<CameraDll> take_found_camera();

inline constexpr std::size_t channel_capacity = 512;

namespace msg {
struct PeerAddress { std::optional<platform::SockAddr> addr; };
struct Config { protocol::CamCfg cfg; };
struct Datagram { protocol::Bytes datagram; };
// The window's switch and install action, each answered to its page.
struct Enable {
    bool on = false;
    answer::Reply reply;
};
struct Register32 {
    answer::Reply reply;
};
struct Record { bool on = false; };
}  // namespace msg
using WebcamCommand = std::variant<msg::PeerAddress, msg::Config, msg::Datagram, msg::Enable, msg::Register32, msg::Record>;

// Video from the phone may be dropped; the rest is kept, the newest of each kind.
// In the message namespace, so that a hand-off finds it by its type.
namespace msg {
inline chan::OfferRule offer_rule(const WebcamCommand& c) {
    if (std::holds_alternative<msg::Datagram>(c)) return {};
    return {true, c.index() + 1};
}
}  // namespace msg

// True while the webcam is being recorded; written by the webcam worker.
inline std::atomic<bool> recording{false};

struct WebcamStatus {
    std::mutex mu;
    std::string text;
    bool on = false;
    bool in_use = false;
    bool registration_known = false;  // the device install is on offer (it is missing)
};

// CamCfg { enabled: true, width: 1280, … }
std::string fmt_cam_cfg(const protocol::CamCfg& c);

// The install action; reports go to the log, the reply and, for failures,
// the activity feed.
void install_camera(const answer::Reply& reply);

// Why the camera cannot start without its device, and what installs it.
std::string missing_camera_text(bool module_installed);

using Clock = std::chrono::steady_clock;

// The worker's state and rules, driven by the thread with commands and the
// time; the camera and the datagram sink are given to it.
class WebcamWorker {
public:
    using Send = std::function<void(protocol::ByteView, const platform::SockAddr&)>;
    struct Options {
        CameraDll dll;
        std::shared_ptr<WebcamStatus> status;
        Send send;
        rec::Services services;
        bool console_echo = false;
        std::function<void(const answer::Reply&)> install = install_camera;  // run on its own thread
        // Wakes the thread that drives the worker; called from the camera's
        // thread when a program opens or closes the device.
        std::function<void()> wake;
    };
    WebcamWorker(Options o, Clock::time_point now);
    ~WebcamWorker();
    WebcamWorker(const WebcamWorker&) = delete;
    WebcamWorker& operator=(const WebcamWorker&) = delete;

    void handle(WebcamCommand& command, Clock::time_point now);
    void tick(Clock::time_point now);
    // When the next timed work is due; none while there is none (block on the channel).
    std::optional<Clock::time_point> next_wake(Clock::time_point now) const;
    // Finishes a recording still running.
    void stop();

private:
    bool active(Clock::time_point now) const;
    bool key_request_needed(Clock::time_point now) const;
    void ensure_camera(std::uint32_t w, std::uint32_t h);
    void on_datagram(protocol::ByteView d, Clock::time_point now);
    void finish_recording();
    void send_feedback(Clock::time_point now);
    void write_status();
    // In the device's I420, made once for each camera size.
    const protocol::Bytes& idle_picture();

    Options o_;
    protocol::CamCfg cfg_;
    std::optional<platform::SockAddr> peer_;
    bool enabled_ = false;
    bool connected_ = false;
    bool camera_exists_ = false;
    std::uint32_t cam_w_ = 0, cam_h_ = 0;
    bool check_pending_ = true;  // the status is rewritten after every command
    // Set by the camera's open and close events; the scan runs only then.
    std::shared_ptr<std::atomic<bool>> use_changed_ = std::make_shared<std::atomic<bool>>(true);
    bool in_use_seen_ = false;  // the last scan's answer
    video::FragmentAssembler assembler_;
    std::optional<video::Decoder> decoder_;
    video::CameraI420 out_;
    video::ComposeMaps maps_;
    video::CameraI420 idle_;
    std::optional<rec::Recording> recording_;
    std::uint8_t key_counter_ = 0;
    std::uint32_t frames_in_second_ = 0;
    float fps_ = 0, decode_ms_ = 0;
    Clock::time_point last_key_request_, last_feedback_, last_stats_, last_check_, last_picture_, last_idle_,
        in_use_end_, fps_start_;
};

// How the thread installs the device and looks for it.
struct DeviceHooks {
    std::function<void(const answer::Reply&)> install = install_camera;
    // Whether the loopback module is on the system at all: without it the
    // install action cannot help until its package is installed.
    std::function<bool()> module_installed = [] {
        return platform::loopback_module_state("/", platform::kernel_release()).installed;
    };
    std::function<std::optional<CameraDll>()> find = [] {
        auto d = load_camera_dll(true);
        return d ? std::optional(std::move(*d)) : std::nullopt;
    };
};

// Without a camera the worker waits for the install action, looks for the
// device as soon as it ends, and keeps what the phone and the window set
// meanwhile (video itself is dropped).
bool spawn_webcam_thread(platform::UdpSocket socket, chan::Receiver<WebcamCommand> rx,
                         std::optional<CameraDll> camera, std::shared_ptr<WebcamStatus> status, bool debug,
                         rec::Services services = {}, DeviceHooks hooks = {});

}  // namespace torvi::webcam
