// The on-screen laser pointer of the presentation mode.
#pragma once

#include "base/chan.hpp"
#include "base/worker.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <variant>

namespace torvi::laser {

inline constexpr std::size_t channel_capacity = 64;

namespace msg {
struct Enable { bool on = false; };
// x and y carry the movement as the phone sends it: 16-bit two's complement pixels.
struct Point { bool pointing = false; std::uint16_t x = 0; std::uint16_t y = 0; };
}  // namespace msg
using LaserMessage = std::variant<msg::Enable, msg::Point>;

// Points may be dropped, the oldest first; only the newest switch waits.
// In the message namespace, so that a hand-off finds it by its type.
namespace msg {
inline chan::OfferRule offer_rule(const LaserMessage& m) {
    if (std::holds_alternative<msg::Point>(m)) return {};
    return {true, 1};
}
}  // namespace msg

inline constexpr int dot_size = 44;
inline constexpr int dot_half = 22;
inline constexpr std::chrono::milliseconds keep_shown{1500};

// 44 × 44 premultiplied pixels, rows top-down, bytes B, G, R, A.
using DotPixels = std::array<std::uint8_t, dot_size * dot_size * 4>;
const DotPixels& dot_pixels();

struct Screens {
    int primary_left = 0, primary_top = 0, primary_width = 0, primary_height = 0;
    int left = 0, top = 0, width = 0, height = 0;  // the virtual screen
};

struct Position {
    float x = 0, y = 0;
};
// The dot's centre after one movement; a pause starts it from the primary
// screen's centre. An empty virtual screen keeps the position.
Position step(Position from, bool restart, std::int16_t dx, std::int16_t dy, const Screens& screens);
// The window's top-left corner for a centre.
inline std::pair<int, int> window_corner(Position p) {
    return {static_cast<int>(p.x) - dot_half, static_cast<int>(p.y) - dot_half};
}

// The dot's window as the worker drives it; calls must not block.
class Overlay {
public:
    virtual ~Overlay() = default;
    // Moves the dot (from the primary screen's centre when `restart`) and shows it.
    virtual void move_by(std::int16_t dx, std::int16_t dy, bool restart) = 0;
    virtual void hide() = 0;
};

// Under its guard, which restarts the loop after a failure (keeping the
// switch as last set) and says so in `failure` meanwhile.
bool spawn_laser_thread(chan::Receiver<LaserMessage> rx, bool enabled, std::shared_ptr<Overlay> overlay = {},
                        std::shared_ptr<worker::Failure> failure = std::make_shared<worker::Failure>());
// The worker's loop; returns when the channel has no sender left.
void laser_thread(chan::Receiver<LaserMessage> rx, bool enabled, std::shared_ptr<Overlay> overlay);

}  // namespace torvi::laser
