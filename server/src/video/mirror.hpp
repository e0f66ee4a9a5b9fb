// The phone-screen mirror window and its input forwarding.
#pragma once

#include "base/chan.hpp"
#include "base/worker.hpp"
#include "link/linkstate.hpp"
#include "link/protocol.hpp"
#include "video/rec.hpp"
#include "video/video.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <variant>

namespace torvi::mirror {

inline constexpr std::size_t channel_capacity = 512;
inline constexpr std::size_t control_capacity = 64;

namespace msg {
// `received` is when the datagram came in: a recording times its pictures by
// it, not by when the worker got to them.
struct Fragment {
    protocol::Bytes datagram;
    std::chrono::steady_clock::time_point received = std::chrono::steady_clock::now();
};
struct Close {};
struct Topmost { bool on = false; };
struct Record { bool on = false; };
// The phone started sharing a screen of this size.
struct Open { std::uint16_t width = 0; std::uint16_t height = 0; };
}  // namespace msg
using MirrorCommand = std::variant<msg::Fragment, msg::Close, msg::Topmost, msg::Record, msg::Open>;

// Video from the phone may be dropped; the window's commands are kept in
// their order, only the topmost switch keeps just its newest.
// In the message namespace, so that a hand-off finds it by its type.
namespace msg {
inline chan::OfferRule offer_rule(const MirrorCommand& c) {
    if (std::holds_alternative<msg::Fragment>(c)) return {};
    return {true, std::holds_alternative<msg::Topmost>(c) ? 1u : 0u};
}
}  // namespace msg

// What the mirror threads hand the mirror feature for the phone: a link kind and its payload.
struct ToFeatures {
    std::uint8_t kind = 0;
    protocol::Bytes payload;
};

// One record for the phone's link session, queued by the window and the worker.
struct ControlItem {
    std::uint8_t kind = 0;
    protocol::Bytes payload;
};

inline constexpr std::uint8_t kind_phone_screen = 0x0E;
inline constexpr std::uint8_t kind_action = 0x19;
inline constexpr std::uint8_t screen_stop = 0;
inline constexpr std::uint8_t screen_key_frame = 2;
// Key frames are asked of phone apps from 2.18.0 on.
inline constexpr std::uint32_t key_request_version = 2'018'000;
inline constexpr std::chrono::milliseconds key_request_gap{400};
inline constexpr std::chrono::milliseconds turn_wait{8};
inline constexpr std::chrono::milliseconds status_refresh{500};

// Written by the mirror worker (open, closed, closed by the user), read by the core.
inline std::atomic<bool> window_open{false};
// True while the phone screen is being recorded; written by the mirror worker.
inline std::atomic<bool> recording{false};
// Written by the core from the settings, read by the mirror threads.
inline std::atomic<bool> topmost{false};
inline std::atomic<bool> control{true};
// Raised by the window's close box; taken by the worker.
inline std::atomic<bool> close_requested{false};
// Whether the phone takes remote input now, and its words on that; written
// by the link-events thread.
inline std::atomic<bool> phone_control_ready{false};
void set_phone_control_hint(std::string hint);
std::string phone_control_hint();

// The picture on screen: rows of width × 4 bytes (B, G, R, 255), top row first.
struct Frame {
    std::mutex mu;
    protocol::Bytes pixels;  // empty: no picture
    int width = 0;
    int height = 0;
};
inline Frame frame;

// ---- Geometry ----------------------------------------------------------------

struct Rect {
    int x0 = 0, y0 = 0, dw = 0, dh = 0;
};

// The picture scaled into the client area with its aspect ratio kept, centred.
// None when any size is below 1.
std::optional<Rect> letterbox(int cw, int ch, int w, int h);

struct PhonePoint {
    std::uint16_t x = 0, y = 0;
};
// A client point in phone coordinates (0..65535 over the picture); none on the bars.
std::optional<PhonePoint> client_to_phone(int cw, int ch, int w, int h, int x, int y);
// The same against the shared frame's size.
std::optional<PhonePoint> client_to_phone(int cw, int ch, int x, int y);

struct Size {
    int width = 0, height = 0;
};
// The phone size as Open carries it, clamped to 16..4096.
Size clamp_phone_size(int width, int height);
// The window's client size for a phone picture: 85 % of the screen's height, at least 400.
Size client_size(int screen_height, Size phone);

// ---- Actions -----------------------------------------------------------------

enum class Action : std::uint8_t { Tap = 1, Swipe = 2, LongPress = 3, Back = 4, Home = 5, Recents = 6, Text = 7, Key = 8, F3 = 9 };
inline constexpr std::uint8_t key_enter = 1;
inline constexpr std::uint8_t key_backspace = 2;
inline constexpr std::uint16_t wheel_step = 0x3FFF;
inline constexpr std::uint16_t wheel_ms = 220;
inline constexpr int drag_pixels = 8;
inline constexpr std::chrono::milliseconds long_press{500};
inline constexpr std::uint16_t max_press_ms = 3000;
inline constexpr std::uint16_t min_swipe_ms = 80;

protocol::Bytes action(Action code, std::span<const std::uint16_t> args = {});
// A text action; past 4000 bytes the text is cut at a character boundary.
protocol::Bytes text_action(std::string_view utf8);

// The input gate: the phone accepts control, the user allows it and the mirror is open.
bool input_allowed();

// Non-blocking; dropped when the channel is full or not made yet.
bool send_control_item(ControlItem item);
inline bool send_action(protocol::Bytes payload) { return send_control_item({kind_action, std::move(payload)}); }

// The window title for the current flags.
std::string title();

// ---- Conversion --------------------------------------------------------------

// The picture into `buffer` (resized to width × height × 4) in bands of whole
// rows, one per worker, the calling thread converting the first. False when a
// band failed: the picture is not whole, and the band helpers' failure says why.
bool convert_banded(const video::Picture& pic, protocol::Bytes& buffer, unsigned workers);
// band(0) … band(bands - 1) on the band helpers, the first on the caller;
// returns when every band ran, false when one threw.
bool run_bands(int bands, const std::function<void(int)>& band);
// The threads that serve the phone screen besides "torvi-mirror".
inline constexpr std::string_view control_thread_name = "torvi-mirror-ctrl";
inline constexpr std::string_view band_thread_name = "torvi-mirror-band";
// A picture whose bands failed, kept apart from the helpers' own guard: a
// helper starting its loop would otherwise clear it.
inline constexpr std::string_view picture_failure_name = "torvi-mirror-picture";
// The processors to convert on: at most 4, at least 1.
unsigned conversion_workers();

// ---- The window and the worker -----------------------------------------------

// The mirror window as the worker drives it. Calls come from the worker and
// must not block on the window's thread.
class View {
public:
    virtual ~View() = default;
    // Creates the window when needed, sizes it for the phone picture, shows and raises it.
    virtual void show(Size phone, bool on_top) = 0;
    virtual void hide() = 0;
    virtual void set_topmost(bool on) = 0;
    virtual void set_title(std::string text) = 0;
    // A new picture was published.
    virtual void repaint() = 0;
};

struct Context {
    std::shared_ptr<View> view;  // none: decode and record without a window
    std::function<std::uint32_t()> app_version_code;
    rec::Services services;
    // Where "torvi-mirror-ctrl" hands its records; link::send on `link` when empty.
    std::shared_ptr<link::LinkState> link;
    std::function<void(std::uint8_t kind, protocol::Bytes payload)> send_to_phone;
    unsigned workers = 0;  // 0: conversion_workers()
};

// The thread that forwards the control channel's items; the first call makes
// the process's channel. Without a loop of its own, for a caller that runs one.
bool spawn_control_thread(const Context& ctx);

// The mirror's loop runs under its guard, which restarts it after a failure
// and says so in `failure` meanwhile.
bool spawn_mirror_threads(chan::Receiver<MirrorCommand> rx, chan::Sender<ToFeatures> to_features, Context ctx = {},
                          std::shared_ptr<worker::Failure> failure = std::make_shared<worker::Failure>());

// The worker's loop; returns when the command channel has no sender left.
void mirror_thread(chan::Receiver<MirrorCommand> rx, chan::Sender<ToFeatures> to_features, Context ctx);

}  // namespace torvi::mirror
