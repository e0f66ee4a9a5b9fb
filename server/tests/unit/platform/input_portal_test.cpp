// Input through a RemoteDesktop portal on a private bus: the consent asked
// once at the first input, what goes over the bus, and the failures the
// desktop's own portal cannot be made to show.
#include "platform/input.hpp"

#include "desktop/keys.hpp"
#include "support/eventually.hpp"
#include "support/fake_bus.hpp"
#include "support/fake_remote_desktop.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace keys = torvi::keys;
using namespace keys::ev;
using torvi::platform::InputReach;
using torvi::testing::eventually;

namespace {

std::size_t count_lines(const std::string& text, const std::string& line) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find(line + "\n", at)) != std::string::npos; at += line.size())
        if (at == 0 || text[at - 1] == '\n') ++n;
    return n;
}

class PortalInput : public ::testing::Test {
protected:
    // No X display: the layout is not known, so keys go by keysym.
    void SetUp() override {
        if (const char* d = std::getenv("DISPLAY")) display_ = d;
        unsetenv("DISPLAY");
    }
    void TearDown() override {
        if (!display_.empty()) setenv("DISPLAY", display_.c_str(), 1);
        torvi::platform::keep_input_consent({});
    }

    std::shared_ptr<torvi::platform::InputDevice> on(const torvi::test::FakeBusService& bus) {
        return torvi::platform::portal_input_device(bus.address());
    }
    std::size_t send(torvi::platform::InputDevice& d, const std::vector<keys::InputEvent>& events) {
        return d.send(keys::input_records(events));
    }
    std::string calls() const { return std::filesystem::exists(calls_) ? torvi::test::read_file(calls_) : ""; }
    std::vector<std::string> args(const char* answer, int version = 1) const {
        return {calls_.string(), answer, std::to_string(version)};
    }

    torvi::test::TempHome home;
    std::filesystem::path calls_ = home.root() / "calls";
    std::string display_;
};

}  // namespace

TEST_F(PortalInput, TheFirstInputAsksOnceAndTheConsentLetsTheNextIn) {
    torvi::test::FakeBusService bus(home.root(), torvi::test::fake_remote_desktop_script, args("grant"));
    TORVI_NEED(bus);
    auto device = on(bus);
    EXPECT_EQ(device->reach(), InputReach::Idle);

    // Asked for at the first input, which does not wait for the answer and
    // does not go in; a second input while asking asks nothing more.
    EXPECT_EQ(send(*device, {Move{5, 5}}), 0u);
    EXPECT_NE(device->reach(), InputReach::Delivered);
    EXPECT_EQ(send(*device, {Move{5, 5}}), 0u);
    ASSERT_TRUE(eventually([&] { return device->reach() == InputReach::Delivered; })) << calls();
    EXPECT_EQ(calls(), "CreateSession\nSelectDevices 3\nStart\n");

    // Relative motion; buttons by their Linux codes; wheel notches (away
    // from the user is up, a negative step); keys and characters by keysym
    // without a known layout; a character outside ASCII by its Unicode entry.
    ASSERT_EQ(send(*device, {Move{-5, 3}, Button{0, true}, Button{1, false}, Button{2, true}, Wheel{240, -120},
                             Key{0x41, true}, Key{0x41, false}, Key{0xB3, true}, Text{"é"}}),
              11u);
    EXPECT_EQ(calls(),
              "CreateSession\nSelectDevices 3\nStart\n"
              "NotifyPointerMotion -5.0 3.0\n"
              "NotifyPointerButton 272 1\nNotifyPointerButton 273 0\nNotifyPointerButton 274 1\n"
              "NotifyPointerAxisDiscrete 0 -2\nNotifyPointerAxisDiscrete 1 -1\n"
              "NotifyKeyboardKeysym 97 1\nNotifyKeyboardKeysym 97 0\nNotifyKeyboardKeysym 269025044 1\n"
              "NotifyKeyboardKeycode 29 1\nNotifyKeyboardKeycode 42 1\n"
              "NotifyKeyboardKeysym 117 1\nNotifyKeyboardKeysym 117 0\n"
              "NotifyKeyboardKeycode 42 0\nNotifyKeyboardKeycode 29 0\n"
              "NotifyKeyboardKeysym 101 1\nNotifyKeyboardKeysym 101 0\nNotifyKeyboardKeysym 57 1\nNotifyKeyboardKeysym 57 0\n"
              "NotifyKeyboardKeysym 32 1\nNotifyKeyboardKeysym 32 0\n");
    EXPECT_EQ(count_lines(calls(), "CreateSession"), 1u);

    // A control character has no key: it is not counted as typed.
    EXPECT_EQ(send(*device, {Text{"\x01"}}), 0u);
    EXPECT_EQ(device->reach(), InputReach::Delivered);
}

TEST_F(PortalInput, ARefusalHoldsForTheRunAndNothingGoesIn) {
    torvi::test::FakeBusService bus(home.root(), torvi::test::fake_remote_desktop_script, args("deny"));
    TORVI_NEED(bus);
    auto device = on(bus);
    EXPECT_EQ(send(*device, {Key{0x41, true}}), 0u);
    ASSERT_TRUE(eventually([&] { return device->reach() == InputReach::Refused; })) << calls();
    EXPECT_EQ(send(*device, {Key{0x41, false}}), 0u);
    EXPECT_EQ(send(*device, {Move{1, 1}}), 0u);
    EXPECT_EQ(device->reach(), InputReach::Refused);
    const std::string c = calls();
    EXPECT_EQ(count_lines(c, "CreateSession"), 1u) << c;
    EXPECT_EQ(c.find("Notify"), std::string::npos) << c;
    // The session the refusal left is closed.
    EXPECT_TRUE(eventually([&] { return count_lines(calls(), "Close") == 1; })) << calls();
}

TEST_F(PortalInput, SwitchedOffAndOnARefusalIsAskedAgain) {
    torvi::test::FakeBusService bus(home.root(), torvi::test::fake_remote_desktop_script, args("deny"));
    TORVI_NEED(bus);
    auto device = on(bus);
    (void)send(*device, {Move{1, 1}});
    ASSERT_TRUE(eventually([&] { return device->reach() == InputReach::Refused; })) << calls();
    device->ask_again();
    EXPECT_EQ(device->reach(), InputReach::Idle);
    EXPECT_EQ(send(*device, {Move{1, 1}}), 0u);
    EXPECT_TRUE(eventually([&] { return count_lines(calls(), "Start") == 2; })) << calls();
    EXPECT_TRUE(eventually([&] { return device->reach() == InputReach::Refused; })) << calls();
}

TEST_F(PortalInput, WithoutAPortalInputIsNotDelivered) {
    torvi::test::FakeBusService bus(home.root(), torvi::test::fake_remote_desktop_script, args("grant"), false);
    TORVI_NEED(bus);
    auto device = on(bus);
    EXPECT_EQ(send(*device, {Move{1, 1}}), 0u);
    ASSERT_TRUE(eventually([&] { return device->reach() == InputReach::Unavailable; }));
    EXPECT_EQ(send(*device, {Move{1, 1}}), 0u);
    EXPECT_EQ(device->reach(), InputReach::Unavailable);
}

// A session ends when the desktop closes it, or when its portal leaves the
// bus (its dialog goes with it): input is not delivered then, and the next
// input asks again.
TEST_F(PortalInput, AnEndedSessionIsAskedForAgainAtTheNextInput) {
    struct Case {
        const char* what;
        const char* answer;  // to the first Start
        InputReach before;   // once asked
        bool portal_leaves;
    };
    const Case cases[] = {
        {"closed by the desktop", "grant", InputReach::Delivered, false},
        {"its portal gone after the consent", "grant", InputReach::Delivered, true},
        {"its portal gone with the dialog open", "wait", InputReach::Asking, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(calls_);
        torvi::test::FakeBusService bus(home.root(), torvi::test::fake_remote_desktop_script, args(c.answer));
        TORVI_NEED(bus);
        auto device = on(bus);
        (void)send(*device, {Move{1, 1}});
        ASSERT_TRUE(eventually([&] { return count_lines(calls(), "Start") == 1; })) << calls();
        ASSERT_TRUE(eventually([&] { return device->reach() == c.before; })) << calls();
        if (c.before == InputReach::Delivered) {
            ASSERT_EQ(send(*device, {Move{2, 2}}), 1u);
        }

        if (c.portal_leaves) bus.stop_service();
        else torvi::test::write_file(calls_.string() + ".close", "");
        ASSERT_TRUE(eventually([&] { return device->reach() == InputReach::Idle; })) << calls();
        if (c.portal_leaves) {
            ASSERT_TRUE(bus.start_service(args("grant")));
        }
        EXPECT_EQ(send(*device, {Move{3, 3}}), 0u);
        ASSERT_TRUE(eventually([&] { return device->reach() == InputReach::Delivered; })) << calls();
        ASSERT_EQ(send(*device, {Move{4, 4}}), 1u);
        const std::string got = calls();
        EXPECT_EQ(count_lines(got, "CreateSession"), 2u) << got;
        EXPECT_EQ(got.find("NotifyPointerMotion 3.0 3.0"), std::string::npos) << got;
        EXPECT_TRUE(got.ends_with("CreateSession\nSelectDevices 3\nStart\nNotifyPointerMotion 4.0 4.0\n")) << got;
    }
}

TEST_F(PortalInput, APortalThatRemembersIsGivenTheKeptTokenAndItsNewOneIsKept) {
    torvi::test::FakeBusService bus(home.root(), torvi::test::fake_remote_desktop_script, args("grant", 2));
    TORVI_NEED(bus);
    std::string kept = "old";
    torvi::platform::keep_input_consent({[&] { return kept; }, [&](const std::string& t) { kept = t; }});
    auto device = on(bus);
    (void)send(*device, {Move{1, 1}});
    ASSERT_TRUE(eventually([&] { return device->reach() == InputReach::Delivered; })) << calls();
    EXPECT_EQ(calls(), "CreateSession\nSelectDevices 3 persist=2 restore=old\nStart\n");
    EXPECT_EQ(kept, "kept-2");
}
