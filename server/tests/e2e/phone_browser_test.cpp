// The Files page's phone tab, used with the pointer on a private X server
// while a linked phone answers the folder requests.
#include "linked_phone.hpp"
#include "xdisplay.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;
using torvi::e2e::near_colour;
using torvi::e2e::XDisplay;

namespace {

constexpr std::uint8_t folder_request = 22, folder_listing = 23;

// The screen rows (top, end exclusive) of the runs of `colour` down column x.
std::vector<std::pair<int, int>> runs_down(XDisplay& x, int col, int y0, int y1, std::uint32_t colour,
                                           std::uint32_t other, int min_len, int tolerance) {
    std::vector<std::pair<int, int>> out;
    const auto px = x.column(col, y0, y1);
    int start = -1;
    for (int i = 0; i <= static_cast<int>(px.size()); ++i) {
        const bool hit = i < static_cast<int>(px.size()) &&
                         (near_colour(px[i], colour, tolerance) || near_colour(px[i], other, tolerance));
        if (hit && start < 0) start = i;
        if (!hit && start >= 0) {
            if (i - start >= min_len) out.emplace_back(y0 + start, y0 + i);
            start = -1;
        }
    }
    return out;
}

template <typename Found>
std::vector<std::pair<int, int>> wait_runs(Found found) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto r = found();
        if (!r.empty()) return r;
        std::this_thread::sleep_for(100ms);
    }
    return {};
}

struct Browser : torvi::e2e::LinkedPhone {
    std::optional<peer::FolderRequest> next_folder_request() {
        auto r = link->recv_kind(folder_request);
        return r ? peer::parse_folder_request(*r) : std::nullopt;
    }
};

}  // namespace

TEST(PhoneBrowserE2e, FoldersOpenFromTheWindow) {
    XDisplay x;
    if (!x.up()) GTEST_SKIP() << x.why();

    Browser b;
    b.box.set_env("QT_QPA_PLATFORM", "xcb");
    b.box.set_env("DISPLAY", x.name());
    ASSERT_NO_FATAL_FAILURE(b.start());
    ASSERT_TRUE(b.server->wait_ready()) << b.box.read_log();
    const auto win = x.find_window("Torvi Server", 20s);
    ASSERT_TRUE(win) << "no window on " << x.name();

    // Keeps the phone's session, and so its app version, alive.
    std::atomic<bool> stop{false};
    std::thread pings([&] {
        while (!stop.load()) {
            b.udp.send(peer::ping(0, 1.0f));
            for (int i = 0; i < 10 && !stop.load(); ++i) std::this_thread::sleep_for(100ms);
        }
    });
    struct Join {
        std::atomic<bool>& stop;
        std::thread& t;
        ~Join() {
            stop = true;
            t.join();
        }
    } join{stop, pings};

    // The sidebar's "Arquivos", then the "No celular" tab at the bar's right.
    x.click(win->x + 100, win->y + 74 + 46 * 2 + 21);
    std::this_thread::sleep_for(300ms);
    x.click(win->x + win->width - 81, win->y + 36);
    const auto root = b.next_folder_request();
    ASSERT_TRUE(root) << b.box.read_log();
    EXPECT_EQ(root->path, "");
    b.link->send(folder_listing, peer::folder_listing(root->id, "",
                                                      {{"Download", true, 0, 1'700'000'000'000ULL},
                                                       {"nota.txt", false, 12, 1'700'000'000'000ULL}}));

    // Rows start below the toolbar and the summary line.
    const int row_left = win->x + 212 + 22 + 14, row_right = win->x + win->width - 22 - 14;
    const int list_top = win->y + 68 + 60, list_bottom = win->y + win->height - 10;
    const auto folders = wait_runs([&] {
        return runs_down(x, row_left + 8, list_top, list_bottom, 0xF5C26B, 0xF5C26B, 2, 24);
    });
    ASSERT_FALSE(folders.empty()) << "the folder row never showed";
    x.click(row_left + 120, (folders.front().first + folders.front().second) / 2);
    const auto sub = b.next_folder_request();
    ASSERT_TRUE(sub) << b.box.read_log();
    EXPECT_EQ(sub->path, "Download");
    EXPECT_NE(sub->id, root->id);

    b.link->send(folder_listing, peer::folder_listing(sub->id, "Download",
                                                      {{"relatório.txt", false, 22, 1'700'000'000'000ULL}}));
    // The file row's "Baixar" face, down its left side clear of the label (the
    // "Abrir" face shares the hovered row's colour); the card's own is close.
    const auto faces = wait_runs([&] {
        auto r = runs_down(x, row_right - 88, list_top, list_bottom, 0x0F1728, 0x0F1728, 20, 3);
        return r.size() == 1 ? r : decltype(r){};
    });
    ASSERT_EQ(faces.size(), 1u) << "the file row's actions never showed";
}
