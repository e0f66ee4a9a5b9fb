#include "platform/input.hpp"

#include "desktop/keys.hpp"
#include "support/eventually.hpp"
#include "support/xvfb.hpp"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <thread>

namespace keys = torvi::keys;
using torvi::test::Xvfb;
using namespace keys::ev;

namespace {

std::vector<unsigned long> codes(const std::vector<Xvfb::Event>& events, Xvfb::Type type) {
    std::vector<unsigned long> out;
    for (const auto& e : events) {
        if (e.type == type) out.push_back(e.code);
    }
    return out;
}

class XInput : public ::testing::Test {
protected:
    void SetUp() override {
        TORVI_NEED(x);
        device = torvi::platform::x_input_device(x.name().c_str());
    }
    std::size_t send(const std::vector<keys::InputEvent>& events) { return device->send(keys::input_records(events)); }

    Xvfb x;
    std::shared_ptr<torvi::platform::InputDevice> device;
};

}  // namespace

TEST_F(XInput, PointerMovesByTheSentAmountsAndButtonsArrive) {
    x.warp(100, 100);
    ASSERT_EQ(send({Move{30, -20}, Move{-5, 3}}), 2u);
    EXPECT_EQ(x.pointer(), (std::pair{125, 83}));

    // Left, right, middle; two notches up, one to the left; an unknown button makes nothing.
    ASSERT_EQ(send({Button{0, true}, Button{0, false}, Button{1, true}, Button{1, false}, Button{2, true},
                    Button{2, false}, Button{3, true}, Wheel{240, -120}}),
              8u);
    const auto got = x.events(12);
    EXPECT_EQ(codes(got, Xvfb::Type::ButtonDown), (std::vector<unsigned long>{1, 3, 2, 4, 4, 6}));
    EXPECT_EQ(codes(got, Xvfb::Type::ButtonUp), (std::vector<unsigned long>{1, 3, 2, 4, 4, 6}));

    // A touchpad's small steps add up to whole notches.
    ASSERT_EQ(send({Wheel{-40, 0}, Wheel{-40, 0}, Wheel{-40, 0}}), 3u);
    EXPECT_EQ(codes(x.events(2), Xvfb::Type::ButtonDown), (std::vector<unsigned long>{5}));
}

TEST_F(XInput, KeysAndTextReachTheFocusedWindow) {
    // Control held over a letter, an arrow and a function key.
    ASSERT_EQ(send({Key{0x11, true}, Key{0x41, true}, Key{0x41, false}, Key{0x11, false}, Key{0x27, true},
                    Key{0x27, false}, Key{0x7B, true}, Key{0x7B, false}}),
              8u);
    auto got = x.events(8);
    EXPECT_EQ(codes(got, Xvfb::Type::KeyDown), (std::vector<unsigned long>{XK_Control_L, XK_a, XK_Right, XK_F12}));
    ASSERT_GE(got.size(), 2u);
    EXPECT_TRUE(got[1].control) << "the letter came with Control held";

    // Text that the layout has, needs Shift for, or lacks altogether.
    ASSERT_EQ(send({Text{"aé€A"}}), 8u);
    got = x.events(10);
    EXPECT_EQ(Xvfb::typed(got), U"aé€A");

    // A character typed before, among new ones.
    std::string many;
    std::u32string want;
    for (char32_t c = 0x3B1; c < 0x3B1 + 10; ++c) want += c;  // Greek letters
    for (char32_t c : want) {
        char buf[3] = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F)), 0};
        many += buf;
    }
    ASSERT_EQ(send({Text{"é" + many}}), 2 * (1 + want.size()));
    EXPECT_EQ(Xvfb::typed(x.events(2 * (1 + want.size()))), U"é" + want);
}

// A spare key code lent to a character the layout lacks goes back to nothing
// on its own, with no later batch to do it.
TEST_F(XInput, SpareKeyCodesGoBackWithoutAnotherBatch) {
    const auto layout = x.keymap();
    ASSERT_FALSE(layout.empty());
    ASSERT_EQ(send({Text{"\u2603"}}), 2u);  // a snowman: on no layout
    EXPECT_EQ(Xvfb::typed(x.events(2)), U"\u2603");
    EXPECT_NE(x.keymap(), layout) << "a spare code was lent";
    bool back = false;
    for (int i = 0; i < 100 && !back; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        back = x.keymap() == layout;
    }
    EXPECT_TRUE(back) << "the spare code kept its character";
}

// Keys already queued are all read, even when the first lookup waits on a
// server that answers late: that wait is no quiet spell.
TEST_F(XInput, QueuedKeysAreReadThoughTheServerAnswersLate) {
    ASSERT_EQ(
        send({Key{0x11, true}, Key{0x10, true}, Key{0x1B, true}, Key{0x1B, false}, Key{0x10, false}, Key{0x11, false}}),
        6u);
    // In this connection's queue, not yet looked up, before the server stalls.
    ASSERT_TRUE(torvi::testing::eventually([&] { return x.queued() >= 6; }));
    ::kill(x.pid(), SIGSTOP);
    std::thread resume([&] {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        ::kill(x.pid(), SIGCONT);
    });
    const auto got = x.events(10, std::chrono::milliseconds(500));
    resume.join();
    EXPECT_EQ(codes(got, Xvfb::Type::KeyDown), (std::vector<unsigned long>{XK_Control_L, XK_Shift_L, XK_Escape}));
}

TEST(XInputNoDisplay, NothingIsInserted) {
    auto device = torvi::platform::x_input_device(":9999");
    EXPECT_EQ(device->send(keys::input_records({Move{1, 0}, Text{"a"}})), 0u);
}
