// The Files page's phone tab, used with the pointer on a private X server
// while a linked phone answers the folder and file requests.
#include "linked_phone.hpp"
#include "xdisplay.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using torvi::e2e::near_colour;
using torvi::e2e::XDisplay;

namespace {

constexpr std::uint8_t folder_request = 22, folder_listing = 23, file_request = 24;
constexpr std::uint8_t offer_kind = 2, accept_kind = 3, chunk_kind = 5, end_kind = 6, result_kind = 7;
constexpr std::uint8_t ordinary_file = 0, file_to_open = 4;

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
    fs::path received() const { return box.root() / "home" / "Downloads" / "Torvi"; }

    std::optional<peer::FolderRequest> next_folder_request() {
        auto r = link->recv_kind(folder_request);
        return r ? peer::parse_folder_request(*r) : std::nullopt;
    }
    std::optional<peer::FileRequest> next_file_request() {
        auto r = link->recv_kind(file_request);
        return r ? peer::parse_file_request(*r) : std::nullopt;
    }

    // The phone's answer to a file request, sent whole; the PC's result code.
    int send_file(std::uint32_t id, std::uint8_t cls, std::string_view name, std::string_view data) {
        link->send(offer_kind, peer::file_offer(id, data.size(), cls, 1'700'000'000'000ULL, name));
        const auto a = link->recv_kind(accept_kind);
        if (!a || peer::rd32(*a, 0) != id) return -1;
        link->send(chunk_kind, peer::file_chunk(id, 0, data));
        link->send(end_kind, peer::file_end(id, data));
        const auto r = link->recv_kind(result_kind);
        return r && r->size() > 4 && peer::rd32(*r, 0) == id ? (*r)[4] : -1;
    }
};

}  // namespace

TEST(PhoneBrowserE2e, FoldersOpenAndFilesArriveFromTheWindow) {
    XDisplay x;
    TORVI_NEED(x);

    Browser b;
    // xdg-open stands in for the desktop's opener and notes what it was given.
    const fs::path bin = b.box.root() / "bin", opened = b.box.root() / "opened.txt";
    fs::create_directories(bin);
    {
        std::ofstream s(bin / "xdg-open");
        s << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << opened.string() << "'\n";
    }
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    b.box.set_env("PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin"));
    b.box.set_env("QT_QPA_PLATFORM", "xcb");
    b.box.set_env("DISPLAY", x.name());
    ASSERT_NO_FATAL_FAILURE(b.start());
    ASSERT_TRUE(b.server->wait_ready()) << b.box.read_log();
    const auto win = x.find_main_window(60s);
    ASSERT_TRUE(win) << "no window on " << x.name();

    // Keeps the phone's session, and so its app version, alive.
    torvi::e2e::Pinger pings(b.udp);

    // The sidebar's "Arquivos", then the "No celular" tab at the bar's right.
    // The page is built when it is first shown: the tab takes clicks once the
    // bar is drawn, the selected "Neste PC" beside it.
    x.click(win->x + 100, win->y + 74 + 46 * 2 + 21);
    const auto drawn = [&](int left, std::uint32_t colour) {
        const auto px = x.row(win->y + 30, win->x + win->width - left, win->x + win->width - left + 1);
        return !px.empty() && near_colour(px[0], colour, 2);
    };
    const auto bar_drawn = [&] { return drawn(200, 0x1F2C44) && drawn(81, 0x0F1728); };
    const auto bar_until = std::chrono::steady_clock::now() + 60s;
    while (!bar_drawn() && std::chrono::steady_clock::now() < bar_until) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(bar_drawn()) << "the Files page's tabs never showed";
    x.click(win->x + win->width - 81, win->y + 36);
    const auto root = b.next_folder_request();
    ASSERT_TRUE(root) << b.box.read_log();
    EXPECT_EQ(root->path, "");
    // Only a folder at the top: a file row found later is the sub-folder's.
    b.link->send(folder_listing, peer::folder_listing(root->id, "",
                                                      {{"Download", true, 0, 1'700'000'000'000ULL}}));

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

    const std::string data = "conteúdo do relatorio\n";
    b.link->send(folder_listing, peer::folder_listing(sub->id, "Download",
                                                      {{"relatorio.txt", false, data.size(), 1'700'000'000'000ULL}}));
    // The file row's "Baixar" face, down its left side clear of the label (the
    // "Abrir" face is only a shade off the hovered row's colour); the card's own is close.
    const int open_x = row_right - 156 + 20, download_x = row_right - 156 + 112;
    const auto faces = wait_runs([&] {
        auto r = runs_down(x, row_right - 88, list_top, list_bottom, 0x0F1728, 0x0F1728, 20, 3);
        return r.size() == 1 ? r : decltype(r){};
    });
    ASSERT_EQ(faces.size(), 1u) << "the file row's actions never showed";
    const int face_y = (faces[0].first + faces[0].second) / 2;

    x.click(download_x, face_y);
    const auto download = b.next_file_request();
    ASSERT_TRUE(download) << b.box.read_log();
    EXPECT_FALSE(download->open);
    EXPECT_EQ(download->path, "Download/relatorio.txt");
    EXPECT_EQ(b.send_file(1, ordinary_file, "relatorio.txt", data), 0);
    EXPECT_EQ(torvi::e2e::read_file(b.received() / "relatorio.txt"), data);

    x.click(open_x, face_y);
    const auto open = b.next_file_request();
    ASSERT_TRUE(open) << b.box.read_log();
    EXPECT_TRUE(open->open);
    EXPECT_EQ(open->path, "Download/relatorio.txt");
    EXPECT_EQ(b.send_file(2, file_to_open, "relatorio.txt", data), 0);
    std::string given;
    for (int i = 0; i < 100 && given.empty(); ++i) {
        given = torvi::e2e::read_file(opened);
        if (given.empty()) std::this_thread::sleep_for(100ms);
    }
    ASSERT_FALSE(given.empty()) << "xdg-open never ran\n" << b.box.read_log();
    const fs::path copy = given.substr(0, given.find('\n'));
    EXPECT_EQ(copy.filename(), "relatorio.txt");
    EXPECT_NE(copy.parent_path(), b.received());
    EXPECT_EQ(torvi::e2e::read_file(copy), data);
}
