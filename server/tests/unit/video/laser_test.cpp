#include "video/laser.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

namespace laser = torvi::laser;
using namespace std::chrono_literals;

namespace {

TEST(LaserDot, RingsOfTheTable) {
    const auto& p = laser::dot_pixels();
    auto at = [&](int row, int col) {
        const std::uint8_t* o = p.data() + (row * laser::dot_size + col) * 4;
        return std::array<int, 4>{o[0], o[1], o[2], o[3]};
    };
    EXPECT_EQ(at(21, 21), (std::array<int, 4>{255, 255, 255, 255}));
    EXPECT_EQ(at(21, 15), (std::array<int, 4>{40, 40, 255, 255}));  // d = 6.5
    // Just outside the ring the glow is 0.55 × t² of full red.
    const double t = 1 - (std::hypot(9.5, 0.5) - 9) / 12.5, a = 0.55 * t * t;
    EXPECT_EQ(at(21, 12), (std::array<int, 4>{int(30 * a), int(30 * a), int(255 * a), int(255 * a)}));
    EXPECT_EQ(at(0, 0), (std::array<int, 4>{0, 0, 0, 0}));
    EXPECT_EQ(at(21, 0)[3], 0);  // d = 21.5: the glow's end
}

TEST(LaserStep, MovesFromThePrimaryCentreWithinTheVirtualScreen) {
    const laser::Screens one{0, 0, 1920, 1080, 0, 0, 1920, 1080};
    const laser::Screens two{0, 0, 1920, 1080, -1920, 0, 3840, 1080};
    const laser::Screens empty{0, 0, 1920, 1080, 0, 0, 0, 0};
    struct Case {
        laser::Position from;
        bool restart;
        std::int16_t dx, dy;
        laser::Screens screens;
        float x, y;
    };
    const Case cases[] = {
        {{0, 0}, true, 10, -5, one, 970, 535},
        {{100, 100}, true, 10, -5, one, 970, 535},
        {{970, 535}, false, 5000, 0, one, 1919, 535},
        {{970, 535}, false, -5000, -5000, one, 0, 0},
        {{10, 10}, false, -5000, 0, two, -1920, 10},
        {{-1000, 10}, true, 0, 0, two, 960, 540},
        {{970, 535}, false, static_cast<std::int16_t>(0xFFFF), 0, one, 969, 535},
        // No virtual screen: nothing to clamp into, the position is kept moving.
        {{970, 535}, false, 5000, 7, empty, 5970, 542},
    };
    for (const auto& c : cases) {
        const auto p = laser::step(c.from, c.restart, c.dx, c.dy, c.screens);
        EXPECT_FLOAT_EQ(p.x, c.x) << c.dx << "," << c.dy;
        EXPECT_FLOAT_EQ(p.y, c.y) << c.dx << "," << c.dy;
    }
    EXPECT_EQ(laser::window_corner({970, 535}), (std::pair{948, 513}));
}

struct FakeOverlay : laser::Overlay {
    std::mutex mu;
    std::vector<std::string> calls;
    void move_by(std::int16_t dx, std::int16_t dy, bool restart) override {
        std::lock_guard l(mu);
        calls.push_back((restart ? "start " : "move ") + std::to_string(dx) + "," + std::to_string(dy));
    }
    void hide() override {
        std::lock_guard l(mu);
        calls.push_back("hide");
    }
    std::vector<std::string> seen() {
        std::lock_guard l(mu);
        return calls;
    }
    bool wait_for(std::size_t n) {
        for (int i = 0; i < 2500 && seen().size() < n; ++i) std::this_thread::sleep_for(2ms);
        return seen().size() >= n;
    }
};

struct LaserWorker : ::testing::Test {
    std::shared_ptr<FakeOverlay> overlay = std::make_shared<FakeOverlay>();
    torvi::chan::Sender<laser::LaserMessage> tx;
    std::thread thread;
    void start(bool enabled) {
        auto [s, r] = torvi::chan::bounded<laser::LaserMessage>(laser::channel_capacity);
        tx = s;
        thread = std::thread(laser::laser_thread, std::move(r), enabled, overlay);
    }
    void point(bool pointing, std::int16_t dx, std::int16_t dy) {
        (void)tx.send(laser::msg::Point{pointing, static_cast<std::uint16_t>(dx), static_cast<std::uint16_t>(dy)});
    }
    ~LaserWorker() override {
        tx = {};
        if (thread.joinable()) thread.join();
    }
};

TEST_F(LaserWorker, PointsMoveAndPausesRestartFromTheCentre) {
    start(true);
    point(true, 10, -5);
    point(true, 1, 1);
    point(false, 0, 0);
    point(false, 0, 0);
    point(true, 2, 3);
    ASSERT_TRUE(overlay->wait_for(4));
    EXPECT_EQ(overlay->seen(), (std::vector<std::string>{"start 10,-5", "move 1,1", "hide", "start 2,3"}));
}

TEST_F(LaserWorker, TheSwitchHidesAndIgnores) {
    start(false);
    point(true, 10, 10);
    (void)tx.send(laser::msg::Enable{true});
    point(true, 1, 2);
    (void)tx.send(laser::msg::Enable{false});
    point(true, 3, 4);
    (void)tx.send(laser::msg::Enable{true});
    point(true, 5, 6);
    ASSERT_TRUE(overlay->wait_for(3));
    EXPECT_EQ(overlay->seen(), (std::vector<std::string>{"start 1,2", "hide", "start 5,6"}));
}

TEST_F(LaserWorker, HidesAfterAPause) {
    start(true);
    const auto sent = std::chrono::steady_clock::now();
    point(true, 1, 1);
    ASSERT_TRUE(overlay->wait_for(2));
    EXPECT_GE(std::chrono::steady_clock::now() - sent, laser::keep_shown);
    EXPECT_EQ(overlay->seen().back(), "hide");
}

}  // namespace
