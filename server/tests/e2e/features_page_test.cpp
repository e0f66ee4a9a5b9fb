// The real server's window switches to the Features page from the sidebar
// and lays its cards out in rows of 236, 236 and 176 with gaps of 12.
#include "harness.hpp"
#include "xdisplay.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

using namespace std::chrono_literals;
using torvi::e2e::Sandbox;
using torvi::e2e::Server;
using torvi::e2e::near_colour;
using torvi::e2e::XDisplay;

namespace {

// Runs of card colour down the column, as [start, length) from its top.
std::vector<std::pair<int, int>> card_runs(const std::vector<std::uint32_t>& pixels) {
    std::vector<std::pair<int, int>> runs;
    int start = -1;
    for (int i = 0; i <= static_cast<int>(pixels.size()); ++i) {
        const bool card = i < static_cast<int>(pixels.size()) && near_colour(pixels[i], 0x162033, 6);
        if (card && start < 0) start = i;
        if (!card && start >= 0) {
            if (i - start >= 20) runs.emplace_back(start, i - start);
            start = -1;
        }
    }
    return runs;
}

}  // namespace

TEST(FeaturesPageE2e, TheSidebarOpensTheCards) {
    XDisplay x;
    TORVI_NEED(x);

    Sandbox box;
    box.set_env("QT_QPA_PLATFORM", "xcb");
    box.set_env("DISPLAY", x.name());
    Server server(box);
    ASSERT_TRUE(server.wait_ready()) << box.read_log();
    const auto win = x.find_main_window(60s);
    ASSERT_TRUE(win) << "no window on " << x.name();
    ASSERT_GE(win->height, 620);

    // The fifth sidebar entry; then a column 8 px inside the
    // left-hand cards, left of their tiles, where the 20 px corners take 4 px.
    x.click(win->x + 106, win->y + 74 + 46 * 4 + 21);
    const int column = win->x + 212 + 22 + 8;
    // The third row starts inside the visible area; the window cuts it off.
    const auto fits = [](const std::vector<std::pair<int, int>>& r) {
        return r.size() >= 3 && std::abs(r[0].first - (68 + 4)) <= 1 && std::abs(r[1].first - (68 + 248 + 4)) <= 1 &&
               std::abs(r[0].second - (236 - 8)) <= 2 && std::abs(r[1].second - (236 - 8)) <= 2 &&
               std::abs(r[2].first - (68 + 496 + 4)) <= 1;
    };
    // Other pages have cards of the same colour, and a read taken while the
    // switch is still being drawn may hold some of them: the page's whole
    // picture is waited for.
    std::vector<std::pair<int, int>> runs;
    for (const auto end = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < end;) {
        runs = card_runs(x.column(column, win->y, win->y + win->height));
        if (fits(runs)) break;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(fits(runs)) << "card runs [top, length) from the window's top: " << ::testing::PrintToString(runs);

    // For the record of what the page looks like.
    if (const char* shot = std::getenv("TORVI_E2E_SHOT")) {
        const std::string cmd = "import -display " + x.name() + " -window root -crop " + std::to_string(win->width) +
                                "x" + std::to_string(win->height) + "+" + std::to_string(win->x) + "+" +
                                std::to_string(win->y) + " '" + shot + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
    server.stop();
}
