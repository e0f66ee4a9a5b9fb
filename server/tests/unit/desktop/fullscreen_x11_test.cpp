// The full-screen check against the Xvfb display the test main starts; the
// test plays the window manager, setting the EWMH properties itself.
#include "desktop/media.hpp"
#include "platform/screen_activity.hpp"

#include "support/x11.hpp"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace media = torvi::media;

namespace {

class FullScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!torvi::test::x11_unavailable.empty()) GTEST_SKIP() << torvi::test::x11_unavailable;
        c_ = xcb_connect(nullptr, nullptr);
        ASSERT_FALSE(xcb_connection_has_error(c_));
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        // A process whose program file is called "game".
        dir_ = std::filesystem::temp_directory_path() / ("torvi-game-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        std::filesystem::copy_file("/bin/sleep", dir_ / "game");
        std::string prog = (dir_ / "game").string(), arg = "60";
        char* argv[] = {prog.data(), arg.data(), nullptr};
        ASSERT_EQ(::posix_spawn(&game_, prog.c_str(), nullptr, nullptr, argv, environ), 0);
    }
    void TearDown() override {
        if (game_ > 0) {
            ::kill(game_, SIGTERM);
            ::waitpid(game_, nullptr, 0);
        }
        if (c_) xcb_disconnect(c_);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    xcb_atom_t atom(const char* name) {
        auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r->atom;
        std::free(r);
        return a;
    }

    // A window of the game's process, made the active one; without
    // `names_pid`, a window of this process that does not say so.
    xcb_window_t front_window(std::int16_t x, std::int16_t y, std::uint16_t w, std::uint16_t h,
                              const char* type = nullptr, bool names_pid = true) {
        const xcb_window_t win = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, win, screen_->root, x, y, w, h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen_->root_visual, 0, nullptr);
        const auto pid = static_cast<std::uint32_t>(game_);
        if (names_pid)
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, win, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
        if (type) {
            const xcb_atom_t t = atom(type);
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, win, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &t);
        }
        xcb_map_window(c_, win);
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, screen_->root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32, 1,
                            &win);
        xcb_aux_sync();
        return win;
    }
    void xcb_aux_sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

    xcb_connection_t* c_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    std::filesystem::path dir_;
    pid_t game_ = -1;
};

TEST_F(FullScreenTest, AGameFillingTheScreenAndWindowsThatDoNot) {
    const auto w = screen_->width_in_pixels, h = screen_->height_in_pixels;
    struct Case {
        const char* what;
        std::int16_t x, y;
        std::uint16_t w, h;
        const char* type;
        bool full;
    };
    const Case cases[] = {
        {"exactly the monitor", 0, 0, w, h, nullptr, true},
        {"larger than the monitor", -10, -10, static_cast<std::uint16_t>(w + 20), static_cast<std::uint16_t>(h + 20),
         nullptr, true},
        {"one pixel narrower", 0, 0, static_cast<std::uint16_t>(w - 1), h, nullptr, false},
        {"the desktop", 0, 0, w, h, "_NET_WM_WINDOW_TYPE_DESKTOP", false},
        {"a panel", 0, 0, w, h, "_NET_WM_WINDOW_TYPE_DOCK", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto win = front_window(c.x, c.y, c.w, c.h, c.type);
        const auto pid = torvi::platform::fullscreen_window_process();
        if (c.full) {
            ASSERT_TRUE(pid);
            EXPECT_EQ(*pid, static_cast<std::uint32_t>(game_));
            EXPECT_EQ(media::fullscreen_mode(pid, 3, "VLC"), std::make_pair(std::uint8_t{1}, std::string("Game")));
        } else {
            EXPECT_FALSE(pid);
            EXPECT_EQ(media::fullscreen_mode(pid, 3, "VLC"), std::make_pair(std::uint8_t{2}, std::string("VLC")));
        }
        xcb_destroy_window(c_, win);
    }
    // No active window at all.
    const xcb_window_t none = XCB_WINDOW_NONE;
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, screen_->root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32, 1, &none);
    xcb_aux_sync();
    EXPECT_FALSE(torvi::platform::fullscreen_window_process());
}

// A full-screen window that does not name its process is traced, through the
// X server, to the client that made it: this one.
TEST_F(FullScreenTest, AWindowWithoutItsPidIsTracedToItsClient) {
    const auto win = front_window(0, 0, screen_->width_in_pixels, screen_->height_in_pixels, nullptr, false);
    EXPECT_EQ(torvi::platform::fullscreen_window_process(), static_cast<std::uint32_t>(::getpid()));
    xcb_destroy_window(c_, win);
}

// The watch tells each change that may move the answer: another front
// window, and the front window's state or size; the front window is then
// asked again.
TEST_F(FullScreenTest, TheWatchTellsWhatMayChangeTheAnswer) {
    std::atomic<int> told{0};
    const auto watch = torvi::platform::watch_fullscreen([&] { ++told; });
    ASSERT_TRUE(watch);
    const auto after = [&](int seen) {
        for (int i = 0; i < 500 && told.load() == seen; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return told.load() > seen;
    };
    int seen = told.load();
    const auto small = front_window(0, 0, 100, 100);
    EXPECT_TRUE(after(seen)) << "another window in front";
    EXPECT_FALSE(torvi::platform::fullscreen_window_process());

    seen = told.load();
    const std::uint32_t size[] = {screen_->width_in_pixels, screen_->height_in_pixels};
    xcb_configure_window(c_, small, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
    xcb_aux_sync();
    EXPECT_TRUE(after(seen)) << "the front window grew";
    EXPECT_EQ(torvi::platform::fullscreen_window_process(), static_cast<std::uint32_t>(game_));

    seen = told.load();
    const xcb_atom_t full = atom("_NET_WM_STATE_FULLSCREEN");
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, small, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 1, &full);
    xcb_aux_sync();
    EXPECT_TRUE(after(seen)) << "the front window's state";
    xcb_destroy_window(c_, small);
}

}  // namespace
