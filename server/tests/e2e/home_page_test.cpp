// A paired phone connects to the real server and reports its battery and
// figures; the Home page on a private X server shows them. With
// TORVI_E2E_SHOT set, the window is saved there as a PPM picture.
#include "harness.hpp"
#include "phone_crypto.hpp"
#include "phone_udp.hpp"
#include "phone_wire.hpp"
#include "xdisplay.hpp"

#include <gtest/gtest.h>

#include <openssl/rand.h>

#include <cstdlib>
#include <fstream>
#include <thread>

using namespace std::chrono_literals;
using torvi::e2e::Phone;
using torvi::e2e::Sandbox;
using torvi::e2e::Server;
using torvi::e2e::write_pairing_file;
using torvi::e2e::write_settings;
using torvi::e2e::near;
using torvi::e2e::XDisplay;

namespace {

// The longest run of `want` in the screen column x from y0 to y1.
int longest_run(XDisplay& x, int column, int y0, int y1, std::uint32_t want) {
    int best = 0, run = 0;
    for (const auto px : x.column(column, y0, y1)) {
        run = near(px, want) ? run + 1 : 0;
        best = std::max(best, run);
    }
    return best;
}

void save_ppm(XDisplay& x, const XDisplay::Rect& win, const std::string& path) {
    std::vector<std::vector<std::uint32_t>> columns;
    for (int i = 0; i < win.width; ++i) columns.push_back(x.column(win.x + i, win.y, win.y + win.height));
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << win.width << ' ' << win.height << "\n255\n";
    for (int row = 0; row < win.height; ++row)
        for (int col = 0; col < win.width; ++col) {
            const auto& c = columns[static_cast<std::size_t>(col)];
            const std::uint32_t px = static_cast<std::size_t>(row) < c.size() ? c[static_cast<std::size_t>(row)] : 0;
            const char rgb[3] = {static_cast<char>(px >> 16), static_cast<char>(px >> 8), static_cast<char>(px)};
            out.write(rgb, 3);
        }
}

}  // namespace

TEST(HomePageE2e, ShowsTheConnectedPhonesFigures) {
    XDisplay x;
    TORVI_NEED(x);

    Sandbox box;
    box.set_env("QT_QPA_PLATFORM", "xcb");
    box.set_env("DISPLAY", x.name());
    write_settings(box, true);
    peer::B32 secret{}, pair_key{};
    peer::B16 phone_id{};
    RAND_bytes(secret.data(), 32);
    RAND_bytes(pair_key.data(), 32);
    RAND_bytes(phone_id.data(), 16);
    write_pairing_file(box, secret, phone_id, pair_key, "Pixel da Ana");
    Server server(box);
    ASSERT_TRUE(server.wait_for_log("[UDP] porta 12345 aberta")) << box.read_log();
    ASSERT_TRUE(server.wait_ready()) << box.read_log();
    const auto win = x.find_window("Torvi Server", 20s);
    ASSERT_TRUE(win) << "no window on " << x.name();

    Phone phone;
    const auto hello = phone.discover();
    phone.send(peer::with_session_trailer(peer::audio_config({.version = "2.24.3"}), phone_id, hello.token,
                                          pair_key));
    ASSERT_TRUE(phone.wait_for(peer::type::pc_hello)) << box.read_log();
    peer::PhoneCipher cipher(peer::udp_key(pair_key, hello.token));

    // Battery 57 % while charging at 31.5 °C.
    peer::Bytes battery{57, 1};
    peer::le16(battery, 315);
    // Memory 63 % of 8 GB, 40 of 128 GB free, normal temperature, Wi-Fi at
    // -58 dBm and 433 Mbps on 5 GHz.
    peer::Bytes report{0, 63};
    peer::le32(report, 40 * 1024);
    peer::le32(report, 128 * 1024);
    report.push_back(0);
    peer::le32(report, 8 * 1024);
    report.push_back(static_cast<std::uint8_t>(-58));
    peer::le16(report, 433);
    peer::le16(report, 5180);
    report.push_back(0);

    // The window is 960 × 620; the phone card starts at x 234, y 168 and its
    // battery bar fills with #6FD49B (57 %, not low).
    const int bar_x = win->x + 234 + 14 + 10;
    const int card_x = win->x + 212 + 22 + 100;
    bool shown = false;
    for (int i = 0; i < 60 && !shown; ++i) {
        phone.send(peer::ping(static_cast<std::uint64_t>(i), 12.5f));
        phone.send(cipher.seal(3, battery));
        phone.send(cipher.seal(8, report));
        std::this_thread::sleep_for(250ms);
        // Phone present: the connection card turns #13283A.
        shown = longest_run(x, bar_x, win->y + 168, win->y + 320, 0x6FD49B) >= 5 &&
                longest_run(x, card_x, win->y + 68, win->y + 154, 0x13283A) >= 40;
    }
    EXPECT_TRUE(shown) << box.read_log();

    if (const char* shot = std::getenv("TORVI_E2E_SHOT")) {
        // Let the bar's 200 ms fill finish.
        phone.send(peer::ping(100, 12.5f));
        std::this_thread::sleep_for(600ms);
        save_ppm(x, *win, shot);
    }
    phone.send(peer::bye());
    server.stop();
}
