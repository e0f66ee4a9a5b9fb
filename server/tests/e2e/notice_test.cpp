// The real program started with a settings file it cannot read: the window
// says so over the foot of the page, read off a private X server, until its
// "Entendi" is pressed.
#include "harness.hpp"
#include "notice_banner.hpp"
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
using torvi::e2e::banner_edges;
using torvi::e2e::banner_words;
using torvi::e2e::words_have;
using torvi::e2e::sidebar_width;
using torvi::e2e::within;

namespace {

// The program's window goes to this X server.
void show_on(Sandbox& box, XDisplay& x) {
    box.set_env("QT_QPA_PLATFORM", "xcb");
    box.set_env("DISPLAY", x.name());
}

// The words of the banner, read off the screen.
// The tracks of the switches (on or off) in a strip of the screen, as the
// middle rows of their runs, from the top.
std::vector<int> switch_rows(XDisplay& x, int x0, int x1, int y0, int y1) {
    std::vector<int> middles;
    int start = -1;
    for (int y = y0; y <= y1 + 1; ++y) {
        int n = 0;
        if (y <= y1)
            for (const auto px : x.row(y, x0, x1))
                n += torvi::e2e::near_colour(px, 0x33415C, 6) || torvi::e2e::near_colour(px, 0x22D3EE, 6);
        if (n >= 12 && start < 0) start = y;
        if (n < 12 && start >= 0) {
            if (y - start >= 10) middles.push_back((start + y - 1) / 2);
            start = -1;
        }
    }
    return middles;
}

}  // namespace

TEST(NoticeE2e, ADamagedSettingsFileIsSaidInTheWindowUntilRead) {
    XDisplay x;
    TORVI_NEED(x);
    Sandbox box;
    show_on(box, x);
    std::filesystem::create_directories(box.config_dir());
    const char bytes[] = "require_pairing=1\n\xff\xfe\x00\x01garbage";
    std::ofstream(box.config_dir() / "settings.txt", std::ios::binary).write(bytes, sizeof bytes - 1);

    Server server(box);
    ASSERT_TRUE(server.wait_ready()) << box.read_log();
    const auto win = x.find_main_window(60s);
    ASSERT_TRUE(win) << "no window on " << x.name();
    std::optional<std::pair<int, int>> edges;
    ASSERT_TRUE(within(60s, [&] { return (edges = banner_edges(x, *win)).has_value(); })) << box.read_log();

    const std::string words = banner_words(x, *win, box.root() / "notice.png", [](const std::string& w) {
        return words_have(w, {"configura", "guardadas como settings.txt", "valem os padrões", "Entendi"});
    });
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

// A switch whose save cannot replace settings.txt (a folder took its place
// while the program ran): the window says so until "Entendi", the program
// goes on with the change, and once the folder is gone the next change writes
// every change made since.
TEST(NoticeE2e, AFailedSettingsSaveIsSaidInTheWindowAndTheNextChangeSaves) {
    XDisplay x;
    TORVI_NEED(x);
    Sandbox box;
    show_on(box, x);
    Server server(box);
    ASSERT_TRUE(server.wait_ready()) << box.read_log();
    const auto win = x.find_main_window(60s);
    ASSERT_TRUE(win) << "no window on " << x.name();
    const std::filesystem::path file = box.config_dir() / "settings.txt";
    std::filesystem::create_directories(file);

    // The Features page; the screen card (left, second row) has two switches
    // at its right edge: control, then "No topo".
    x.click(win->x + 106, win->y + 74 + 46 * 4 + 21);
    const int card_right = win->x + sidebar_width + 22 + (win->width - sidebar_width - 44 - 12) / 2;
    std::vector<int> rows;
    ASSERT_TRUE(within(30s, [&] {
        rows = switch_rows(x, card_right - 60, card_right - 10, win->y + 68 + 248, win->y + 68 + 484);
        return rows.size() == 2;
    })) << rows.size() << " switches on the screen card";
    x.click(card_right - 16 - 19, rows[0]);

    std::optional<std::pair<int, int>> edges;
    ASSERT_TRUE(within(60s, [&] { return (edges = banner_edges(x, *win)).has_value(); })) << box.read_log();
    const std::string words = banner_words(x, *win, box.root() / "notice.png", [](const std::string& w) {
        return words_have(w, {"não puderam ser gravadas", "tenta de novo"});
    });
    EXPECT_NE(words.find("não puderam ser gravadas"), std::string::npos) << words;
    EXPECT_NE(words.find("tenta de novo"), std::string::npos) << words;
    ASSERT_TRUE(server.wait_for_log("[CONFIG] settings.txt não gravado (")) << box.read_log();
    x.click(win->x + win->width - 16 - 12 - 24, (edges->first + edges->second) / 2);
    EXPECT_TRUE(within(60s, [&] { return !banner_edges(x, *win); })) << "the banner stayed";

    std::filesystem::remove(file);
    x.click(card_right - 16 - 19, rows[1]);
    EXPECT_TRUE(within(30s, [&] {
        const std::string text = torvi::e2e::read_file(file);
        return text.find("mirror_control=0\n") != std::string::npos && text.find("mirror_topmost=1\n") != std::string::npos;
    })) << torvi::e2e::read_file(file) << box.read_log();
    EXPECT_TRUE(server.wait_for_log("[CONFIG] settings.txt gravado de novo")) << box.read_log();
    EXPECT_EQ(torvi::e2e::count_of(box.read_log(), "[CONFIG] settings.txt não gravado"), 1u) << box.read_log();
    EXPECT_TRUE(server.running());
}
