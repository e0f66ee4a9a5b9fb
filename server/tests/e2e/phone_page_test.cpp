// The Phone page of the real server's window, used with the pointer on a
// private X server while a paired phone is connected: the test notice, the
// find alarm and forgetting every pairing.
#include "harness.hpp"
#include "phone_tcp.hpp"
#include "phone_udp.hpp"
#include "xdisplay.hpp"

#include <gtest/gtest.h>

#include <openssl/rand.h>

#include <thread>
#include <vector>

using namespace std::chrono_literals;
using torvi::e2e::Phone;
using torvi::e2e::Sandbox;
using torvi::e2e::Server;
using torvi::e2e::tcp_port;
using torvi::e2e::write_pairing_file;
using torvi::e2e::write_settings;
using torvi::e2e::XDisplay;
using torvi::e2e::near_colour;

namespace {

struct Run {
    int start = 0, end = 0;  // screen x, end exclusive
    int middle() const { return (start + end) / 2; }
    int width() const { return end - start; }
};

// Runs of at least 30 pixels of either colour along the screen row y.
std::vector<Run> runs(XDisplay& x, int x0, int x1, int y, std::uint32_t face, std::uint32_t hovered) {
    std::vector<Run> out;
    const auto pixels = x.row(y, x0, x1);
    int start = -1;
    for (int i = 0; i <= static_cast<int>(pixels.size()); ++i) {
        const bool hit = i < static_cast<int>(pixels.size()) &&
                         (near_colour(pixels[i], face, 3) || near_colour(pixels[i], hovered, 3));
        if (hit && start < 0) start = i;
        if (!hit && start >= 0) {
            if (i - start >= 30) out.push_back({x0 + start, x0 + i});
            start = -1;
        }
    }
    return out;
}

// Waits until the row shows `count` runs that `accept` takes.
template <typename Accept>
std::vector<Run> wait_runs(XDisplay& x, int x0, int x1, int y, std::uint32_t face, std::uint32_t hovered,
                           std::size_t count, Accept accept) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto found = runs(x, x0, x1, y, face, hovered);
        if (found.size() == count && accept(found)) return found;
        std::this_thread::sleep_for(100ms);
    }
    return {};
}

// The pixels of a red label along the screen row y inside a button's face.
int label_pixels(XDisplay& x, const Run& face, int y) {
    int n = 0;
    for (const auto px : x.row(y, face.start, face.end)) n += ((px >> 16) & 0xFF) >= 0x90;
    return n;
}

}  // namespace

TEST(PhonePageE2e, TestNoticeFindAndForgetFromThePage) {
    XDisplay x;
    TORVI_NEED(x);

    Sandbox box;
    box.set_env("QT_QPA_PLATFORM", "xcb");
    box.set_env("DISPLAY", x.name());
    peer::B32 secret{}, pair_key{};
    peer::B16 phone_id{};
    RAND_bytes(secret.data(), 32);
    RAND_bytes(pair_key.data(), 32);
    RAND_bytes(phone_id.data(), 16);
    write_settings(box, true);
    write_pairing_file(box, secret, phone_id, pair_key, "Pixel");
    Server server(box);
    ASSERT_TRUE(server.wait_for_log("[TCP] porta 12345 aberta")) << box.read_log();
    ASSERT_TRUE(server.wait_for_log("[UDP] porta 12345 aberta")) << box.read_log();
    ASSERT_TRUE(server.wait_ready()) << box.read_log();
    const auto win = x.find_main_window(60s);
    ASSERT_TRUE(win) << "no window on " << x.name();

    // A paired session, kept alive, and its link session.
    Phone udp;
    const auto start = peer::audio_config({.version = "2.24.3"});
    const auto hello = udp.discover();
    udp.send(peer::with_session_trailer(start, phone_id, hello.token, pair_key));
    ASSERT_TRUE(udp.wait_for(peer::type::pc_hello)) << box.read_log();
    torvi::e2e::Pinger pings(udp);
    peer::Tcp tcp(tcp_port);
    peer::PhoneLink link(tcp, phone_id, pair_key);
    ASSERT_TRUE(link.handshake()) << box.read_log();

    // The sidebar's "Celular" entry, then the card's buttons: their faces'
    // top edge runs 3 px into the face, clear of labels and icons.
    x.click(win->x + 100, win->y + 74 + 46 * 3 + 21);
    const int card_left = win->x + 212 + 22, card_right = win->x + win->width - 22;
    const int face_row = win->y + 20 + 34 + 14 + 16 + 13 + 3, click_row = win->y + 20 + 34 + 14 + 48;
    const auto normal = wait_runs(x, card_left, card_right, face_row, 0x1F2C44, 0x26365A, 2,
                                  [](const auto&) { return true; });
    ASSERT_EQ(normal.size(), 2u) << "the test and find buttons never showed enabled";

    x.click(normal[0].middle(), click_row);
    const auto notice = link.recv_kind(21);
    ASSERT_TRUE(notice) << box.read_log();
    std::size_t at = 1;
    EXPECT_EQ(peer::take_str(*notice, at), "Aviso do PC");

    x.click(normal[1].middle(), click_row);
    peer::PhoneCipher cipher(peer::udp_key(pair_key, hello.token));
    int rings = 0;
    for (int i = 0; i < 40 && rings < 3; ++i) {
        const auto sealed = udp.wait_for(peer::type::sealed, 500ms);
        if (!sealed) continue;
        const auto opened = cipher.open(*sealed);
        if (opened && opened->first == 3) {
            EXPECT_EQ(opened->second, peer::Bytes{1});
            ++rings;
        }
    }
    EXPECT_EQ(rings, 3) << "the find-phone record and its two repeats";

    // Forget: the first press only arms (the label takes its two lines in
    // the same face), the second forgets.
    const std::uint32_t red = 0x343644, red_hover = 0x4E414C;
    const auto forget = wait_runs(x, card_left, card_right, face_row, red, red_hover, 1,
                                  [](const auto&) { return true; });
    ASSERT_EQ(forget.size(), 1u) << "no forget button";
    // The second line's letters sit 28 to 30 px into the face, below the
    // one line of "Esquecer".
    const int face_top = face_row - 3;
    auto second_line = [&] {
        int n = 0;
        for (int y = face_top + 28; y <= face_top + 30; ++y) n += label_pixels(x, forget[0], y);
        return n;
    };
    EXPECT_EQ(second_line(), 0);
    x.click(forget[0].middle(), click_row);
    int shown = 0;
    for (int attempt = 0; attempt < 100 && shown < 20; ++attempt) {
        shown = second_line();
        if (shown < 20) std::this_thread::sleep_for(100ms);
    }
    ASSERT_GE(shown, 20) << "the forget button did not arm";
    const auto armed = runs(x, card_left, card_right, face_row, red, red_hover);
    ASSERT_EQ(armed.size(), 1u);
    EXPECT_EQ(std::pair(armed[0].start, armed[0].end), std::pair(forget[0].start, forget[0].end)) << "arming moved the button";
    EXPECT_EQ(box.read_log().find("pareamentos apagados"), std::string::npos) << "forgot on the first press";
    x.click(armed[0].middle(), click_row);
    ASSERT_TRUE(server.wait_for_log("[SEC] pareamentos apagados")) << box.read_log();

    // The phone is a stranger now.
    const auto next = udp.discover();
    udp.send(peer::with_session_trailer(start, phone_id, next.token, pair_key));
    const auto refused = udp.wait_for(peer::type::session_refused);
    ASSERT_TRUE(refused) << box.read_log();
    EXPECT_EQ((*refused)[4], 2);
}
