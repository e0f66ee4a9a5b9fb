// A linked phone posts a notification; the real window lists it on the
// Messages page, and a reply typed there reaches the phone. The window runs
// on a private X server so that clicks and keys arrive as a user's do.
#include "linked_phone.hpp"
#include "xdisplay.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;
using torvi::e2e::LinkedPhone;
using torvi::e2e::near_colour;
using torvi::e2e::XDisplay;

namespace {

// The middles of the runs of at least `min_run` pixels of `want` in the
// screen column x inside the window.
std::vector<int> runs(XDisplay& x, const XDisplay::Rect& win, int column, std::uint32_t want, int min_run) {
    const auto pixels = x.column(column, win.y, win.y + win.height);
    std::vector<int> out;
    int run = 0;
    for (int i = 0; i <= static_cast<int>(pixels.size()); ++i) {
        if (i < static_cast<int>(pixels.size()) && near_colour(pixels[i], want, 6)) {
            ++run;
            continue;
        }
        if (run >= min_run) out.push_back(win.y + i - run / 2);
        run = 0;
    }
    return out;
}

// Waits until the column shows at least `count` such runs; a loaded
// machine may take long to paint the window.
std::optional<std::vector<int>> wait_runs(XDisplay& x, const XDisplay::Rect& win, int column, std::uint32_t want,
                                          int min_run, std::size_t count) {
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < end) {
        auto found = runs(x, win, column, want, min_run);
        if (found.size() >= count) return found;
        std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
}

constexpr std::uint32_t badge_colour = 0x0F1728;

}  // namespace

TEST(MessagesPageE2e, APostedNotificationIsListedAndAnsweredFromTheWindow) {
    XDisplay x;
    TORVI_NEED(x);
    LinkedPhone phone;
    phone.use_display(x.name());
    ASSERT_NO_FATAL_FAILURE(phone.start());
    ASSERT_TRUE(phone.server->wait_ready()) << phone.box.read_log();
    const auto win = x.find_main_window(60s);
    ASSERT_TRUE(win) << "no window on " << x.name();

    // The sidebar's Messages entry, the second one.
    x.click(win->x + 100, win->y + 74 + 46 + 21);
    // The page at x 212 of the window; its list column at 22, rows from 8
    // inside it, each row's 34 px badge at 10.
    const int badge_column = win->x + 212 + 22 + 8 + 10 + 3;
    // The Home page's cards go once the Messages page is up.
    bool empty = false;
    for (const auto end = std::chrono::steady_clock::now() + 60s; !empty && std::chrono::steady_clock::now() < end;) {
        empty = runs(x, *win, badge_column, badge_colour, 30).empty();
        if (!empty) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(empty) << "a row before any notification";

    ASSERT_TRUE(phone.link->send(11, peer::replyable_notification("Zap", "Ana", "chegou", "zap|7")));

    const auto row = wait_runs(x, *win, badge_column, badge_colour, 30, 1);
    ASSERT_TRUE(row) << "the notification did not appear as a row\n" << phone.box.read_log();
    x.click(win->x + 212 + 22 + 150, row->front());

    // The pane in the detail column at 324; 100 px in, the reply field's
    // border is the only accent colour, which it wears with the focus: its
    // top and bottom edges. The conversation opened gives it the keys, so
    // the reply is typed with no click in the field.
    const int pane_column = win->x + 212 + 324 + 100;
    const auto edges = wait_runs(x, *win, pane_column, 0x22D3EE, 1, 2);
    ASSERT_TRUE(edges) << "no focused reply box in the pane";
    x.type(*win, "  oi  \n");

    const auto reply = phone.link->recv_kind(0x0F);
    ASSERT_TRUE(reply) << phone.box.read_log();
    peer::Bytes want;
    peer::put_str(want, "zap|7");
    peer::put_str(want, "oi");
    EXPECT_EQ(*reply, want) << "the key, then the trimmed text";
    phone.server->stop();
}
