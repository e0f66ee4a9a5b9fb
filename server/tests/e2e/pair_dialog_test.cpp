// A phone asks the real server to pair; the user answers in the window's
// dialog with the pointer. The window runs on a private X server so that the
// click arrives the way a user's does.
#include "harness.hpp"
#include "phone_tcp.hpp"
#include "phone_udp.hpp"
#include "xdisplay.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace std::chrono_literals;
using torvi::e2e::open_pairing_file;
using torvi::e2e::read_file;
using torvi::e2e::Sandbox;
using torvi::e2e::Server;
using torvi::e2e::tcp_port;
using torvi::e2e::write_settings;
using torvi::e2e::near;
using torvi::e2e::XDisplay;
using torvi::e2e::near_colour;

namespace {

// The middle of the first run of at least `min_run` pixels of `want` (or its
// hover colour, where the pointer rests) in the
// screen column x inside the window, once it shows: a loaded machine may
// take long to paint it.
std::optional<int> find_run(XDisplay& x, const XDisplay::Rect& win, int column, std::uint32_t want,
                            std::uint32_t hovered, int min_run) {
    for (const auto end = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < end;) {
        const auto pixels = x.column(column, win.y, win.y + win.height);
        int run = 0;
        for (int i = 0; i < static_cast<int>(pixels.size()); ++i) {
            run = near_colour(pixels[i], want, 6) || near_colour(pixels[i], hovered, 6) ? run + 1 : 0;
            // Half a button down from the run's start: the face is 46 high.
            if (run == min_run) return win.y + i - min_run + 1 + 23;
        }
        std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
}

bool contains(const peer::Bytes& hay, const auto& needle) {
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

}  // namespace

TEST(PairDialogE2e, TheUsersAnswerDecidesThePairing) {
    XDisplay x;
    TORVI_NEED(x);

    struct Case {
        const char* what;
        bool confirm;
    };
    for (const Case k : {Case{"confirmed", true}, Case{"refused", false}}) {
        SCOPED_TRACE(k.what);
        Sandbox box;
        box.set_env("QT_QPA_PLATFORM", "xcb");
        box.set_env("DISPLAY", x.name());
        write_settings(box, true);
        Server server(box);
        ASSERT_TRUE(server.wait_for_log("[TCP] porta 12345 aberta")) << box.read_log();
        ASSERT_TRUE(server.wait_for_log("[UDP] porta 12345 aberta")) << box.read_log();
        ASSERT_TRUE(server.wait_ready()) << box.read_log();
        const auto win = x.find_window("Torvi Server", 20s);
        ASSERT_TRUE(win) << "no window on " << x.name();
        const std::string store_before = read_file(box.state_dir() / "pairing.bin");

        peer::Tcp conn(tcp_port);
        ASSERT_TRUE(conn.ok());
        peer::PhonePairing phone(conn);
        ASSERT_TRUE(phone.hello("Pixel 9"));
        ASSERT_TRUE(phone.read_pc_identity());

        // The card is centred in the window; Confirm fills the right half of
        // its button row, Refuse the left. Columns near the outer ends of the
        // row miss the captions.
        const int centre = win->x + win->width / 2;
        const auto row = find_run(x, *win, centre + 170, 0x22D3EE, 0x4FDDF2, 30);
        ASSERT_TRUE(row) << "no Confirm button on the screen";
        x.click(k.confirm ? centre + 170 : centre - 170, *row);

        ASSERT_TRUE(phone.answer(1));
        const auto result = phone.read_result();
        ASSERT_TRUE(result) << box.read_log();
        EXPECT_TRUE(result->pc_confirmation_ok);
        if (k.confirm) {
            // The answer carried the code the dialog showed, which the core
            // matched against the phone's request.
            EXPECT_EQ(result->byte, 1) << box.read_log();
            // The store is written once the session has answered the phone.
            const auto id = phone.phone_id();
            bool stored = false;
            for (const auto end = std::chrono::steady_clock::now() + 60s;
                 !stored && std::chrono::steady_clock::now() < end;) {
                const auto plain = open_pairing_file(box);
                stored = plain && contains(*plain, id) && contains(*plain, std::string_view("Pixel 9"));
                if (!stored) std::this_thread::sleep_for(100ms);
            }
            EXPECT_TRUE(stored) << "pairing.bin does not hold the phone";
        } else {
            EXPECT_EQ(result->byte, 0);
            EXPECT_TRUE(server.wait_for_log("Pareamento não concluído")) << box.read_log();
            EXPECT_EQ(read_file(box.state_dir() / "pairing.bin"), store_before);
        }
        server.stop();
    }
}
