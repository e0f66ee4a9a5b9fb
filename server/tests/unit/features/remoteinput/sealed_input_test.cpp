#include "support/sealed_fixture.hpp"
#include "support/eventually.hpp"

#include <condition_variable>
#include <mutex>

using namespace torvi::test::sealed_rig;
using torvi::testing::eventually;

namespace {

TEST_F(SealedFixture, RemoteInputIsAppliedInSequenceAndAcknowledged) {
    const peer::Bytes move{'M', 5, 0, 0, 0};
    struct Step {
        std::uint32_t seq;
        bool applied;
        std::uint32_t acked;
    };
    // 0 is always applied without moving the sequence; then only n + 1.
    const Step steps[] = {{0, true, 0}, {1, true, 1}, {2, true, 2}, {2, false, 2}, {4, false, 2}, {3, true, 3}};
    for (const auto& s : steps) {
        const auto before = fake_keys->sent.size();
        sealed(5, input(s.seq, move));
        const auto a = ack();
        ASSERT_TRUE(a) << s.seq;
        EXPECT_EQ(a->first, s.acked) << s.seq;
        EXPECT_EQ(a->second, 1) << s.seq;
        EXPECT_EQ(fake_keys->sent.size() - before, s.applied ? 1u : 0u) << s.seq;
    }
    EXPECT_EQ(core->feature<torvi::features::RemoteInputFeature>().input_seq(), 3u);

    // A locked desktop is reported; a broken record gets no answer at all.
    locked = true;
    sealed(5, input(4, {'K', 0x41, 0}));
    sealed(5, input(4, {'B', 0, 1, 'K', 0x10, 0, 1, 'R'}));
    auto a = ack();
    ASSERT_TRUE(a);
    EXPECT_EQ(*a, (std::pair<std::uint32_t, std::uint8_t>{4, 1 | 4}));
    // "R" lets go of what the record itself holds down, then the record runs.
    const auto release = keys::release_records({{0}, {0x10}});
    ASSERT_GE(fake_keys->sent.size(), 2u);
    EXPECT_EQ(fake_keys->sent[fake_keys->sent.size() - 2], release);
    EXPECT_EQ(fake_keys->sent.back(), keys::input_records({keys::ev::Button{0, true}, keys::ev::Key{0x10, true}}));

    // Held down and then silent for more than 2 s: let go once.
    const auto batches = fake_keys->sent.size();
    core->periodic(now + 1s);
    EXPECT_EQ(fake_keys->sent.size(), batches);
    core->periodic(now + 2100ms);
    ASSERT_EQ(fake_keys->sent.size(), batches + 1);
    EXPECT_EQ(fake_keys->sent.back(), release);
    core->periodic(now + 3s);
    EXPECT_EQ(fake_keys->sent.size(), batches + 1);

    // With the setting off: flags 0 and nothing typed.
    core->handle_command(torvi::ui::cmd::SetRemoteInput{false}, now);
    const auto typed = fake_keys->sent.size();
    sealed(5, input(5, move));
    a = ack();
    ASSERT_TRUE(a);
    EXPECT_EQ(*a, (std::pair<std::uint32_t, std::uint8_t>{4, 0}));
    EXPECT_EQ(fake_keys->sent.size(), typed);
}

// Input the desktop did not take in is acknowledged as not delivered, and
// the Phone page says why.
TEST_F(SealedFixture, RemoteInputTheDesktopKeepsOutIsAcknowledgedAsNotDelivered) {
    struct Case {
        plat::InputReach reach;
        std::uint8_t flags;
        const char* page;
    };
    const Case cases[] = {
        {plat::InputReach::Idle, 1 | 2, ""},
        {plat::InputReach::Asking, 1 | 2, "Controle remoto: permita no diálogo do PC"},
        {plat::InputReach::Refused, 1 | 2, "Recusado no PC até religar esta opção ou reiniciar"},
        {plat::InputReach::Unavailable, 1 | 2, "Controle remoto: este desktop não permite"},
        {plat::InputReach::Delivered, 1, ""},
    };
    for (const auto& c : cases) {
        fake_keys->state = c.reach;
        sealed(5, input(0, {'M', 1, 0, 1, 0}));
        const auto a = ack();
        ASSERT_TRUE(a);
        EXPECT_EQ(a->second, c.flags) << c.page;
        EXPECT_EQ(core->build_snapshot(now).remote_input_failure, c.page);
    }
}

// Text that only some programs read is not told as delivered; the rest is.
TEST_F(SealedFixture, RemoteInputTextSentAsUnicodeEntryIsAcknowledgedAsNotDelivered) {
    fake_keys->by_entry = U"é";
    const auto text = [](const std::string& t) {
        peer::Bytes b{'T', static_cast<std::uint8_t>(t.size()), 0};
        b.insert(b.end(), t.begin(), t.end());
        return b;
    };
    struct Case {
        const char* what;
        peer::Bytes events;
        std::uint8_t flags;
    };
    const Case cases[] = {
        {"a pointer move", {'M', 1, 0, 1, 0}, 1},
        {"text the layout has", text("hello"), 1},
        {"text with a character it lacks", text("héllo"), 1 | 2},
    };
    for (const auto& c : cases) {
        sealed(5, input(0, c.events));
        const auto a = ack();
        ASSERT_TRUE(a) << c.what;
        EXPECT_EQ(a->second, c.flags) << c.what;
    }
    EXPECT_EQ(fake_keys->sent.size(), 3u) << "every batch still goes";
}

// A batch the desktop's own queue holds until the test lets it through;
// it goes in while `take` is set.
struct GatedKeys : plat::InputDevice {
    std::mutex mu;
    std::condition_variable cv;
    bool open = true, take = true;
    int handled = 0;
    std::size_t send(const std::vector<plat::InputRecord>& r) override {
        std::unique_lock lk(mu);
        cv.wait(lk, [&] { return open; });
        ++handled;
        return take ? r.size() : 0;
    }
    void set(bool gate_open, bool takes) {
        {
            std::lock_guard lk(mu);
            open = gate_open;
            take = takes;
        }
        cv.notify_all();
    }
    int batches() {
        std::lock_guard lk(mu);
        return handled;
    }
};

// The answer speaks of its own batch, not of the one before: a desktop whose
// way in went since the last batch (a portal that ended) gets "not delivered".
TEST_F(SealedFixture, EachRemoteInputAcknowledgementDescribesItsOwnBatch) {
    const peer::Bytes key{'K', 0x41, 0, 1, 'K', 0x41, 0, 0};
    sealed(5, input(1, key));
    EXPECT_EQ(ack(), (std::pair<std::uint32_t, std::uint8_t>{1, 1}));
    fake_keys->refuse_batches = true;
    sealed(5, input(2, key));
    EXPECT_EQ(ack(), (std::pair<std::uint32_t, std::uint8_t>{2, 1 | 2}));

    // Through the queue the answer waits for the batch; a duplicate waits behind it.
    auto gated = std::make_shared<GatedKeys>();
    core->feature<torvi::features::RemoteInputFeature>().keys = keys::queued_input(gated);
    // The core's turns until the input thread's outcome has come and its answer gone.
    const auto answered = [&] {
        std::optional<std::pair<std::uint32_t, std::uint8_t>> a;
        (void)eventually([&] {
            core->periodic(now);
            return (a = ack()).has_value();
        });
        return a;
    };
    sealed(5, input(3, key));
    EXPECT_EQ(answered(), (std::pair<std::uint32_t, std::uint8_t>{3, 1}));
    gated->set(false, false);
    sealed(5, input(4, key));
    sealed(5, input(4, key));
    EXPECT_FALSE(record_of(4)) << "answered before its batch went";
    gated->set(true, false);
    EXPECT_EQ(answered(), (std::pair<std::uint32_t, std::uint8_t>{4, 1 | 2}));
    EXPECT_EQ(ack(), (std::pair<std::uint32_t, std::uint8_t>{4, 1 | 2})) << "a duplicate answers as its sequence's batch";

    // A desktop that does not take the batch at all: not delivered after a while.
    gated->set(false, true);
    sealed(5, input(5, key));
    turn_at(1s);
    EXPECT_FALSE(record_of(4));
    turn_at(2100ms);
    EXPECT_EQ(ack(), (std::pair<std::uint32_t, std::uint8_t>{5, 1 | 2}));
    // Its late outcome is no answer to the next batch.
    gated->set(true, true);
    ASSERT_TRUE(eventually([&] { return gated->batches() == 3; }));
    gated->set(false, false);
    sealed(5, input(6, key));
    gated->set(true, false);
    EXPECT_EQ(answered(), (std::pair<std::uint32_t, std::uint8_t>{6, 1 | 2}));
}

// Off and on again: the PC's refusal is asked again at the next input.
TEST_F(SealedFixture, RemoteInputSwitchedOffAndOnAsksAgain) {
    core->handle_command(torvi::ui::cmd::SetRemoteInput{true}, now);
    EXPECT_EQ(fake_keys->asked_again, 0) << "already on";
    core->handle_command(torvi::ui::cmd::SetRemoteInput{false}, now);
    EXPECT_EQ(fake_keys->asked_again, 0);
    core->handle_command(torvi::ui::cmd::SetRemoteInput{true}, now);
    EXPECT_EQ(fake_keys->asked_again, 1);
}

TEST_F(SealedFixture, RemoteInputDrivesAnXDisplay) {
    torvi::test::Xvfb x;
    TORVI_NEED(x);
    core->feature<torvi::features::RemoteInputFeature>().keys = plat::x_input_device(x.name().c_str());
    x.warp(200, 200);
    peer::Bytes events{'M', 40, 0, 0xF6, 0xFF, 'B', 1, 1, 'B', 1, 0, 'T', 6, 0};
    for (char c : std::string("aé€")) events.push_back(static_cast<std::uint8_t>(c));
    sealed(5, input(0, events));
    ASSERT_TRUE(ack());
    EXPECT_EQ(x.pointer(), (std::pair{240, 190}));
    const auto got = x.events(8);
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[0].type, torvi::test::Xvfb::Type::ButtonDown);
    EXPECT_EQ(got[0].code, 3u) << "the phone's right button";
    EXPECT_EQ(torvi::test::Xvfb::typed(got), U"aé€");

    // Shift held and then silence: let go after 2 s.
    sealed(5, input(1, {'K', 0x10, 0, 1}));
    ASSERT_TRUE(ack());
    core->periodic(now + 2100ms);
    const auto held = x.events(2);
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(held[0].type, torvi::test::Xvfb::Type::KeyDown);
    EXPECT_EQ(held[1].type, torvi::test::Xvfb::Type::KeyUp);
    EXPECT_EQ(held[1].code, static_cast<unsigned long>(XK_Shift_L));
    // The display goes before the core's device: a lost X server must not end the process.
}

TEST_F(SealedFixture, InputHeldByAPhoneThatLeftIsLetGo) {
    sealed(5, input(0, {'K', 0x10, 0, 1}));
    ASSERT_TRUE(ack());
    core->periodic(now);
    EXPECT_EQ(fake_keys->sent.size(), 1u);
    core->dispatch(peer::bye(), phone_addr, now);
    core->periodic(now + 100ms);
    ASSERT_EQ(fake_keys->sent.size(), 2u);
    EXPECT_EQ(fake_keys->sent[1], keys::release_records({{}, {0x10}}));
    core->periodic(now + 3s);
    EXPECT_EQ(fake_keys->sent.size(), 2u);
}

TEST_F(SealedFixture, TurningRemoteInputOffLetsGoOfWhatThePhoneHolds) {
    sealed(5, input(1, {'B', 0, 1, 'K', 0x10, 0, 1}));
    ASSERT_TRUE(record_of(4)) << "acknowledged";
    const auto sent = fake_keys->sent.size();
    core->handle_command(torvi::ui::cmd::SetRemoteInput{false}, now);
    ASSERT_EQ(fake_keys->sent.size(), sent + 1);
    EXPECT_EQ(fake_keys->sent.back(), keys::release_records({{0}, {0x10}}));
    core->handle_command(torvi::ui::cmd::SetRemoteInput{false}, now);
    EXPECT_EQ(fake_keys->sent.size(), sent + 1) << "nothing is held any more";
    sealed(5, input(2, {'M', 5, 0, 0, 0}));
    EXPECT_EQ(fake_keys->sent.size(), sent + 1) << "input is ignored while off";
}

}  // namespace
