// The real program started with a settings file it cannot read: the window
// says so over the foot of the page, read off a private X server, until its
// "Entendi" is pressed.
#include "harness.hpp"
#include "xdisplay.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

using namespace std::chrono_literals;
using torvi::e2e::Sandbox;
using torvi::e2e::Server;
using torvi::e2e::XDisplay;

namespace {

constexpr std::uint32_t amber = 0xF5C26B;
constexpr int sidebar_width = 212;

// The banner's top and bottom borders on a column through it, or none.
std::optional<std::pair<int, int>> banner_edges(XDisplay& x, const XDisplay::Rect& win) {
    const int column = win.x + sidebar_width + 16 + 30;
    const int y0 = win.y + win.height - 16 - 200;
    const auto px = x.column(column, y0, win.y + win.height - 10);
    std::optional<int> top, bottom;
    for (std::size_t i = 0; i < px.size(); ++i)
        if (torvi::e2e::near_colour(px[i], amber, 40)) {
            if (!top) top = y0 + static_cast<int>(i);
            bottom = y0 + static_cast<int>(i);
        }
    if (!top || *bottom - *top < 40) return std::nullopt;
    return std::pair{*top, *bottom};
}

template <class F>
bool within(std::chrono::seconds limit, F done) {
    const auto until = std::chrono::steady_clock::now() + limit;
    do {
        if (done()) return true;
        std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < until);
    return done();
}

}  // namespace

TEST(NoticeE2e, ADamagedSettingsFileIsSaidInTheWindowUntilRead) {
    XDisplay x;
    TORVI_NEED(x);
    Sandbox box;
    box.set_env("QT_QPA_PLATFORM", "xcb");
    box.set_env("DISPLAY", x.name());
    std::filesystem::create_directories(box.config_dir());
    const char bytes[] = "require_pairing=1\n\xff\xfe\x00\x01garbage";
    std::ofstream(box.config_dir() / "settings.txt", std::ios::binary).write(bytes, sizeof bytes - 1);

    Server server(box);
    ASSERT_TRUE(server.wait_ready()) << box.read_log();
    const auto win = x.find_main_window(60s);
    ASSERT_TRUE(win) << "no window on " << x.name();
    std::optional<std::pair<int, int>> edges;
    ASSERT_TRUE(within(60s, [&] { return (edges = banner_edges(x, *win)).has_value(); })) << box.read_log();

    const int left = win->x + sidebar_width + 16;
    const std::string words = x.words(left, edges->first, win->x + win->width - 16 - left, edges->second - edges->first + 1,
                                      (box.root() / "notice.png").string());
    EXPECT_NE(words.find("configura"), std::string::npos) << words;
    // The reader may take the name's last dot for a space.
    EXPECT_NE(words.find("guardadas como settings.txt"), std::string::npos) << words;
    EXPECT_NE(words.find("valem os padrões"), std::string::npos) << words;
    EXPECT_NE(words.find("Entendi"), std::string::npos) << words;

    // "Entendi", at the banner's right end, takes it away.
    x.click(win->x + win->width - 16 - 12 - 24, (edges->first + edges->second) / 2);
    EXPECT_TRUE(within(60s, [&] { return !banner_edges(x, *win); })) << "the banner stayed";
    EXPECT_TRUE(server.running());
}
