#include "features/mirror/laserwin.hpp"
#include "features/mirror/mirrorwin.hpp"

#include "support/h264_stream.hpp"
#include "support/mirror_harness.hpp"
#include "support/x11.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <thread>
#include <vector>

namespace mirror = torvi::mirror;
namespace laser = torvi::laser;
namespace test = torvi::test;
using torvi::protocol::Bytes;
using namespace std::chrono_literals;

namespace {

// The limit is for a machine far busier than this test needs: waits end
// when their condition holds.
template <class P>
bool pump_until(P pred, std::chrono::milliseconds limit = 30000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

void pump_for(std::chrono::milliseconds d) {
    pump_until([] { return false; }, d);
}

#define SKIP_WITHOUT_X()                                                                \
    do {                                                                                \
        if (!test::x11_unavailable.empty()) GTEST_SKIP() << test::x11_unavailable;      \
    } while (0)

struct MirrorWindow : ::testing::Test {
    std::shared_ptr<mirror::View> view = torvi::mirrorwin::make_view();
    std::optional<test::MirrorRun> run;

    QWindow* open(std::uint16_t w, std::uint16_t h) {
        mirror::Context ctx;
        ctx.view = view;
        run.emplace(std::move(ctx));
        run->send(mirror::msg::Open{w, h});
        QWindow* win = nullptr;
        if (!pump_until([&] { return (win = torvi::mirrorwin::window_of(*view)) && win->isExposed(); })) return nullptr;
        EXPECT_TRUE(mirror::window_open.load()) << "the window shows before its input is let through";
        return win;
    }
    // A 1080 x 2340 picture on a 500 x 900 client, without decoding.
    static void fake_picture(QWindow* win) {
        {
            std::lock_guard lock(mirror::frame.mu);
            mirror::frame.pixels.assign(1080u * 2340 * 4, 128);
            mirror::frame.width = 1080;
            mirror::frame.height = 2340;
        }
        win->resize(500, 900);
        ASSERT_TRUE(pump_until([&] { return win->width() == 500 && win->height() == 900; }));
    }
    ~MirrorWindow() override {
        run.reset();
        pump_for(50ms);
    }
};

TEST_F(MirrorWindow, OpensAtTheScreensHeightAndShowsThePictureLetterboxed) {
    SKIP_WITHOUT_X();
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry().height(), 1080);
    QWindow* win = open(1080, 2340);
    ASSERT_TRUE(win);
    EXPECT_EQ(win->height(), 918);
    EXPECT_EQ(win->width(), 1080 * 918 / 2340);
    EXPECT_EQ(win->title(), QStringLiteral("Torvi · Tela do celular"));

    win->resize(500, 900);
    ASSERT_TRUE(pump_until([&] { return win->width() == 500; }));
    // An orange picture, streamed as the phone would.
    test::H264Encoder enc(1080, 2340);
    ASSERT_TRUE(enc);
    const auto f = enc.encode_i420(test::flat_i420(1080, 2340, 150, 60, 200), 0, true);
    for (auto& d : test::fragment(1, f.au, true)) run->send(mirror::msg::Fragment{d});
    ASSERT_TRUE(pump_until([] {
        std::lock_guard lock(mirror::frame.mu);
        return !mirror::frame.pixels.empty();
    }));
    const auto want = torvi::video::yuv_to_bgr(150, 60, 200);
    auto close = [&](QRgb c) {
        return std::abs(qRed(c) - want.r) < 8 && std::abs(qGreen(c) - want.g) < 8 && std::abs(qBlue(c) - want.b) < 8;
    };
    QImage shot;
    ASSERT_TRUE(pump_until([&] {
        shot = QGuiApplication::primaryScreen()->grabWindow(win->winId()).toImage();
        return shot.width() == 500 && close(shot.pixel(250, 450));
    })) << qRed(shot.pixel(250, 450)) << "," << qGreen(shot.pixel(250, 450)) << "," << qBlue(shot.pixel(250, 450));
    for (const int y : {0, 450, 899}) {
        EXPECT_EQ(shot.pixel(0, y) & 0xFFFFFF, 0u);
        EXPECT_EQ(shot.pixel(41, y) & 0xFFFFFF, 0u) << y;
        EXPECT_TRUE(close(shot.pixel(42, y))) << y;
        EXPECT_TRUE(close(shot.pixel(456, y))) << y;
        EXPECT_EQ(shot.pixel(457, y) & 0xFFFFFF, 0u) << y;
        EXPECT_EQ(shot.pixel(499, y) & 0xFFFFFF, 0u) << y;
    }
}

Bytes le(std::initializer_list<int> codes_then_u16) {
    Bytes b;
    bool first = true;
    for (int v : codes_then_u16) {
        if (first) {
            b.push_back(static_cast<std::uint8_t>(v));
            first = false;
            continue;
        }
        b.push_back(static_cast<std::uint8_t>(v & 0xFF));
        b.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return b;
}

// What the window sent for what the test just did: at least `count` actions,
// however late a loaded machine forwards them, and anything more that came
// within 300 ms or before a marker sent from the window's thread behind them.
std::vector<Bytes> actions(std::size_t count) {
    constexpr std::uint8_t marker = 0xFE;
    std::vector<mirror::ControlItem> items;
    auto arrived = [&](std::size_t n, std::optional<std::uint8_t> kind = std::nullopt) {
        for (auto& item : test::drain_control_items()) items.push_back(std::move(item));
        if (!kind) return items.size() >= n;
        return std::any_of(items.begin(), items.end(), [&](const auto& i) { return i.kind == *kind; });
    };
    const auto quiet_until = std::chrono::steady_clock::now() + 300ms;
    EXPECT_TRUE(pump_until([&] { return arrived(count) && std::chrono::steady_clock::now() >= quiet_until; }))
        << items.size() << " of " << count << " actions arrived";
    EXPECT_TRUE(mirror::send_control_item({marker, {}}));
    EXPECT_TRUE(pump_until([&] { return arrived(0, marker); })) << "the marker never came through";
    std::vector<Bytes> out;
    for (auto& item : items) {
        if (item.kind == marker) break;
        EXPECT_EQ(item.kind, 0x19);
        out.push_back(std::move(item.payload));
    }
    return out;
}

TEST_F(MirrorWindow, InputBecomesPhoneActions) {
    SKIP_WITHOUT_X();
    QWindow* win = open(1080, 2340);
    ASSERT_TRUE(win);
    fake_picture(win);
    mirror::phone_control_ready.store(true);
    (void)test::drain_control_items();

    auto wheel = [&](QPoint at, int delta) {
        QWheelEvent e(at, win->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(win, &e);
    };
    const int mid_x = (249 - 42) * 65535 / 414, mid_y = 450 * 65535 / 899;
    struct Case {
        const char* name;
        std::function<void()> act;
        std::vector<Bytes> want;
    };
    const std::vector<Case> cases = {
        {"click on the first pixel", [&] { QTest::mouseClick(win, Qt::LeftButton, {}, QPoint(42, 0)); },
         {le({1, 0, 0})}},
        {"click on the last pixel", [&] { QTest::mouseClick(win, Qt::LeftButton, {}, QPoint(456, 899)); },
         {le({1, 65535, 65535})}},
        {"click on the bar", [&] { QTest::mouseClick(win, Qt::LeftButton, {}, QPoint(41, 450)); }, {}},
        {"drag of 7 pixels", [&] {
             QTest::mousePress(win, Qt::LeftButton, {}, QPoint(249, 450));
             QTest::mouseRelease(win, Qt::LeftButton, {}, QPoint(256, 450));
         },
         {le({1, mid_x, mid_y})}},
        {"drag up to the top edge", [&] {
             QTest::mousePress(win, Qt::LeftButton, {}, QPoint(249, 450));
             QTest::mouseMove(win, QPoint(249, 200));
             QTest::mouseRelease(win, Qt::LeftButton, {}, QPoint(249, -40));
         },
         {le({2, mid_x, mid_y, mid_x, 0, 80})}},
        {"wheel away", [&] { wheel(QPoint(249, 450), 120); }, {le({2, mid_x, mid_y, mid_x, mid_y + 16383, 220})}},
        {"wheel toward", [&] { wheel(QPoint(249, 450), -120); }, {le({2, mid_x, mid_y, mid_x, mid_y - 16383, 220})}},
        {"wheel on the bar", [&] { wheel(QPoint(10, 450), 120); }, {}},
        {"right button", [&] { QTest::mouseClick(win, Qt::RightButton, {}, QPoint(10, 10)); }, {Bytes{4}}},
        {"middle button", [&] { QTest::mouseClick(win, Qt::MiddleButton, {}, QPoint(10, 10)); }, {Bytes{5}}},
        {"Esc", [&] { QTest::keyClick(win, Qt::Key_Escape); }, {Bytes{4}}},
        {"Home", [&] { QTest::keyClick(win, Qt::Key_Home); }, {Bytes{5}}},
        {"F2", [&] { QTest::keyClick(win, Qt::Key_F2); }, {Bytes{6}}},
        {"F3", [&] { QTest::keyClick(win, Qt::Key_F3); }, {Bytes{9}}},
        {"typing then Enter", [&] {
             QTest::keyClick(win, 'a');
             QTest::keyClick(win, 'b');
             QTest::keyClick(win, Qt::Key_Return);
         },
         {Bytes{7, 2, 0, 'a', 'b'}, Bytes{8, 1}}},
        {"typing then a click", [&] {
             QTest::keyClick(win, 'c');
             QTest::mouseClick(win, Qt::LeftButton, {}, QPoint(42, 0));
         },
         {Bytes{7, 1, 0, 'c'}, le({1, 0, 0})}},
        {"typing alone", [&] { QTest::keyClick(win, 'z'); }, {Bytes{7, 1, 0, 'z'}}},
        {"Backspace", [&] { QTest::keyClick(win, Qt::Key_Backspace); }, {Bytes{8, 2}}},
    };
    for (const auto& c : cases) {
        c.act();
        EXPECT_EQ(actions(c.want.size()), c.want) << c.name;
    }

    // A held click is a long press.
    QTest::mousePress(win, Qt::LeftButton, {}, QPoint(42, 0));
    QTest::mouseRelease(win, Qt::LeftButton, {}, QPoint(42, 0), 600);
    EXPECT_EQ(actions(1), std::vector<Bytes>{le({3, 0, 0})});

    // A slow drag carries its time.
    QTest::mousePress(win, Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseRelease(win, Qt::LeftButton, {}, QPoint(300, 100), 200);
    const auto swipe = actions(1);
    ASSERT_EQ(swipe.size(), 1u);
    ASSERT_EQ(swipe[0].size(), 11u);
    EXPECT_EQ(swipe[0][0], 2);
    EXPECT_GE(swipe[0][9] | swipe[0][10] << 8, 200);

    // The gate closed: nothing at all.
    for (const bool ready : {false, true}) {
        mirror::phone_control_ready.store(ready);
        mirror::control.store(!ready);
        QTest::mouseClick(win, Qt::LeftButton, {}, QPoint(249, 450));
        QTest::keyClick(win, Qt::Key_Escape);
        QTest::keyClick(win, 'a');
        QTest::mouseClick(win, Qt::RightButton, {}, QPoint(249, 450));
        wheel(QPoint(249, 450), 120);
        EXPECT_TRUE(actions(0).empty()) << ready;
    }
}

TEST_F(MirrorWindow, TheCloseBoxHidesAndTellsThePhoneOnce) {
    SKIP_WITHOUT_X();
    QWindow* win = open(1080, 2340);
    ASSERT_TRUE(win);
    QCloseEvent e;
    QCoreApplication::sendEvent(win, &e);
    EXPECT_FALSE(win->isVisible());
    std::optional<mirror::ToFeatures> told;
    ASSERT_TRUE(pump_until([&] {
        if (auto m = run->closed.try_recv()) told = std::move(*m);
        return told.has_value();
    }));
    EXPECT_EQ(told->kind, 0x0E);
    EXPECT_EQ(told->payload, Bytes{0});
    EXPECT_FALSE(mirror::window_open.load());
    pump_for(100ms);
    EXPECT_FALSE(run->closed.try_recv());
    // The same window comes back for the next share.
    run->send(mirror::msg::Open{1080, 2340});
    ASSERT_TRUE(pump_until([&] { return win->isVisible(); }));
    EXPECT_EQ(torvi::mirrorwin::window_of(*view), win);
}

// Each time a window was shown or hidden, and where: a busy GUI thread may
// run a show and the hide after it in one turn, so watching the window's
// state alone could miss a dot that was there.
struct Showings : QObject {
    struct Seen {
        bool shown;
        QPoint at;
        std::chrono::steady_clock::time_point when;
    };
    std::vector<Seen> seen;
    Showings() { QCoreApplication::instance()->installEventFilter(this); }
    ~Showings() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override {
        if ((e->type() == QEvent::Show || e->type() == QEvent::Hide) && o->isWindowType())
            seen.push_back({e->type() == QEvent::Show, static_cast<QWindow*>(o)->position(),
                            std::chrono::steady_clock::now()});
        return false;
    }
    // The first change from `from` on that matches; waited for.
    std::optional<Seen> wait_for(std::size_t from, bool shown, std::optional<QPoint> at = std::nullopt) {
        std::optional<Seen> found;
        pump_until([&] {
            for (std::size_t i = from; i < seen.size() && !found; ++i)
                if (seen[i].shown == shown && (!at || seen[i].at == *at)) found = seen[i];
            return found.has_value();
        });
        return found;
    }
};

TEST(LaserWindow, FollowsThePointsAndHides) {
    SKIP_WITHOUT_X();
    auto overlay = torvi::laserwin::make_overlay();
    auto [tx, rx] = torvi::chan::bounded<laser::LaserMessage>(laser::channel_capacity);
    std::thread worker(laser::laser_thread, std::move(rx), true, overlay);
    auto point = [&](bool on, int dx, int dy) {
        (void)tx.send(laser::msg::Point{on, static_cast<std::uint16_t>(dx), static_cast<std::uint16_t>(dy)});
    };
    Showings showings;
    point(true, 10, -5);
    EXPECT_TRUE(showings.wait_for(0, true, QPoint(948, 513))) << "shown where the first point puts it";
    QWindow* const win = torvi::laserwin::window_of(*overlay);
    ASSERT_TRUE(win);
    EXPECT_EQ(win->size(), QSize(44, 44));
    EXPECT_TRUE(win->flags() & Qt::WindowTransparentForInput);
    EXPECT_TRUE(win->flags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(win->flags() & Qt::WindowStaysOnTopHint);
    // Past the pause the dot comes back from the centre, and stops at the same edge.
    point(true, 5000, 5000);
    EXPECT_TRUE(pump_until([&] { return win->isVisible() && win->position() == QPoint(1919 - 22, 1079 - 22); }));
    std::size_t mark = showings.seen.size();
    point(false, 0, 0);
    EXPECT_TRUE(showings.wait_for(mark, false));
    EXPECT_TRUE(pump_until([&] { return !win->isVisible(); }));
    // Back from the centre, then hidden by the pause, which runs from the
    // point: timed from its sending, not from when the test saw the dot.
    mark = showings.seen.size();
    const auto sent = std::chrono::steady_clock::now();
    point(true, 0, 0);
    EXPECT_TRUE(showings.wait_for(mark, true, QPoint(938, 518))) << "shown again from the centre";
    const auto hidden = showings.wait_for(mark, false);
    ASSERT_TRUE(hidden) << "hidden by the pause";
    EXPECT_GE(hidden->when - sent, laser::keep_shown);
    EXPECT_TRUE(pump_until([&] { return !win->isVisible(); }));
    tx = {};
    worker.join();
    pump_for(20ms);
}

}  // namespace
