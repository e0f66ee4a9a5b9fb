#include "video/laser.hpp"

#include "base/worker.hpp"
#include "platform/process.hpp"

#include <algorithm>
#include <cmath>
#include <thread>

namespace torvi::laser {
namespace {

using Clock = std::chrono::steady_clock;

std::uint8_t level(double v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0)); }

// A clamp whose range is empty keeps the value instead.
float clamp_into(float v, int low, int length) {
    if (length <= 0) return v;
    return std::clamp(v, static_cast<float>(low), static_cast<float>(low) + static_cast<float>(length - 1));
}

}  // namespace

const DotPixels& dot_pixels() {
    static const DotPixels pixels = [] {
        DotPixels p{};
        for (int j = 0; j < dot_size; ++j) {
            for (int k = 0; k < dot_size; ++k) {
                const double d = std::hypot(k - 21.5, j - 21.5);
                std::uint8_t* o = p.data() + (j * dot_size + k) * 4;
                if (d <= 4) {
                    o[0] = o[1] = o[2] = o[3] = 255;
                } else if (d <= 9) {
                    o[0] = o[1] = 40;
                    o[2] = o[3] = 255;
                } else if (d <= 21.5) {
                    const double t = 1 - (d - 9) / 12.5, a = 0.55 * t * t;
                    o[0] = o[1] = level(30 * a);
                    o[2] = o[3] = level(255 * a);
                }
            }
        }
        return p;
    }();
    return pixels;
}

Position step(Position from, bool restart, std::int16_t dx, std::int16_t dy, const Screens& s) {
    Position p = restart ? Position{s.primary_left + s.primary_width * 0.5f, s.primary_top + s.primary_height * 0.5f} : from;
    p.x = clamp_into(p.x + dx, s.left, s.width);
    p.y = clamp_into(p.y + dy, s.top, s.height);
    return p;
}

namespace {

void run(chan::Receiver<LaserMessage>& rx, bool& enabled, const std::shared_ptr<Overlay>& overlay) {
    bool active = false;
    Clock::time_point last_point = Clock::now();
    auto hide = [&] {
        active = false;
        if (overlay) overlay->hide();
    };
    auto check = [&] {
        if (active && (!enabled || Clock::now() - last_point > keep_shown)) hide();
    };
    for (;;) {
        std::optional<LaserMessage> m;
        if (active) {
            // Only a shown dot has timed work: hiding it after the pause.
            const auto left = keep_shown - (Clock::now() - last_point);
            auto r = rx.recv_timeout(std::max<Clock::duration>(left, Clock::duration::zero()) + std::chrono::milliseconds(1));
            if (!r && r.error() == chan::RecvError::Disconnected) break;
            if (r) m = std::move(*r);
        } else {
            m = rx.recv();
            if (!m) break;
        }
        if (!m) {
            check();
            continue;
        }
        if (auto* e = std::get_if<msg::Enable>(&*m)) {
            enabled = e->on;
        } else if (auto* p = std::get_if<msg::Point>(&*m); p && enabled) {
            if (!p->pointing) {
                if (active) hide();
            } else {
                if (overlay)
                    overlay->move_by(static_cast<std::int16_t>(p->x), static_cast<std::int16_t>(p->y), !active);
                last_point = Clock::now();
                active = true;
            }
        }
        check();
    }
    if (active && overlay) overlay->hide();
}

}  // namespace

void laser_thread(chan::Receiver<LaserMessage> rx, bool enabled, std::shared_ptr<Overlay> overlay) {
    run(rx, enabled, overlay);
}

bool spawn_laser_thread(chan::Receiver<LaserMessage> rx, bool enabled, std::shared_ptr<Overlay> overlay,
                        std::shared_ptr<worker::Failure> failure) {
    try {
        std::thread([rx = std::move(rx), enabled, overlay = std::move(overlay), failure = std::move(failure)]() mutable {
            platform::set_thread_name("torvi-laser");
            worker::guarded("torvi-laser", [&] { run(rx, enabled, overlay); }, *failure, true, [&](const std::string&) {
                if (overlay) overlay->hide();
            });
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace torvi::laser
