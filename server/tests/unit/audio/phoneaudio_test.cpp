// The phone-sound worker against a private PulseAudio daemon: a test peer
// sends a stereo Opus tone; the tone comes back on the default sink's
// monitor, and the feedback and status follow the setting and the silence.
#include "audio/phoneaudio.hpp"

#include "support/eventually.hpp"
#include "support/opus_tone.hpp"
#include "support/pulse_daemon.hpp"
#include "support/tone.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <thread>

namespace pa = torvi::phoneaudio;
using torvi::platform::SockAddr;
using torvi::platform::UdpSocket;
using torvi::testing::PulseDaemon;
using torvi::testing::eventually;
using namespace std::chrono_literals;

namespace {

std::uint32_t rd32(const std::vector<std::uint8_t>& d, std::size_t at) {
    return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | static_cast<std::uint32_t>(d[at + 3]) << 24;
}

class PhoneAudio : public ::testing::Test {
protected:
    void SetUp() override {
        pa_ = std::make_unique<PulseDaemon>("load-module module-null-sink sink_name=speaker rate=48000 channels=2 "
                                            "sink_properties=device.description=Speaker\n"
                                            "load-module module-null-sink sink_name=other rate=44100 channels=1 "
                                            "sink_properties=device.description=Headset\n"
                                            "set-default-sink speaker\n");
        TORVI_NEED(*pa_);
        ASSERT_TRUE(torvi::testing::host_reaches("speaker")) << "the sound host never reached this test's daemon";
        mark_ = torvi::testing::log_mark();
        // An idle null sink renders in 2 s blocks; a low-latency recorder on
        // each monitor keeps them short for the whole test.
        for (const char* m : {"speaker.monitor", "other.monitor"})
            keep_alive_.push_back(pa_->start({"parec", "-d", m, "--latency-msec=5"}));
        phone_ = std::move(*UdpSocket::bind(0, true));
        phone_.set_recv_timeout(20ms);
        auto worker = UdpSocket::bind(0, true);
        auto [tx, rx] = torvi::chan::bounded<pa::PhoneAudioCommand>(pa::channel_capacity);
        tx_ = tx;
        ASSERT_TRUE(pa::spawn_playback_thread(std::move(*worker), std::move(rx), status_, true));
        ASSERT_TRUE(tx_.send(pa::msg::SetPeer{SockAddr::loopback(phone_.local_port())}));
    }
    void TearDown() override {
        tx_ = {};
        for (pid_t p : keep_alive_) PulseDaemon::stop(p);
    }

    // Sends `n` packets 10 ms apart from `seq` on; what came back meanwhile.
    std::vector<std::vector<std::uint8_t>> stream(int n, std::size_t size_limit = 0) {
        std::vector<std::vector<std::uint8_t>> back;
        auto next = std::chrono::steady_clock::now();
        for (int i = 0; i < n; ++i) {
            auto d = tone_->datagram(28, seq_++);
            if (size_limit) d.resize(size_limit);
            (void)tx_.send(pa::msg::Datagram{std::move(d)});
            next += 10ms;
            while (std::chrono::steady_clock::now() < next) take(back);
        }
        return back;
    }
    // Streams on, half a second at a time, until `done` holds: a loaded
    // machine may play or answer far behind the wall clock. False when it
    // still does not after a minute.
    template <class F>
    bool stream_until(std::vector<std::vector<std::uint8_t>>& back, F done) {
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            auto more = stream(50);
            back.insert(back.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
        }
        return true;
    }
    // Whether the recording holds enough sound to measure.
    static bool long_sound(const torvi::testing::SourceRecorder& rec) {
        return torvi::testing::heard_tone(rec.stereo(), 48000).frames > 9'600;
    }
    void take(std::vector<std::vector<std::uint8_t>>& into) {
        std::array<std::uint8_t, 256> buf{};
        if (auto got = phone_.recv_from(buf)) into.emplace_back(buf.begin(), buf.begin() + static_cast<long>(got->length));
    }
    std::string status_text() {
        std::lock_guard lk(status_->mu);
        return status_->text;
    }

    std::unique_ptr<PulseDaemon> pa_;
    std::vector<pid_t> keep_alive_;
    UdpSocket phone_;
    torvi::chan::Sender<pa::PhoneAudioCommand> tx_;
    std::shared_ptr<pa::PhoneSoundStatus> status_ = std::make_shared<pa::PhoneSoundStatus>();
    std::unique_ptr<torvi::testing::OpusTone> tone_ = std::make_unique<torvi::testing::OpusTone>(2);
    std::uint32_t seq_ = 0;
    std::string mark_;
    bool logged(const std::string& needle) const { return torvi::testing::log_has_since(mark_, needle); }
};

}  // namespace

TEST(PhoneSoundFeedback, Layout) {
    const auto d = pa::build_feedback(1, 4800 / 2 * 1000.0f / 48000, 7);
    ASSERT_EQ(d.size(), 13u);
    EXPECT_EQ(std::vector<std::uint8_t>(d.begin(), d.begin() + 5), (std::vector<std::uint8_t>{'K', 'Q', 9, 0x1D, 1}));
    EXPECT_EQ(std::bit_cast<float>(rd32(d, 5)), 50.0f);
    EXPECT_EQ(rd32(d, 9), 7u);
}

TEST_F(PhoneAudio, ToneOnTheDefaultSinkWithFeedbackThenSilenceCloses) {
    // Nothing goes to the phone before its sound arrives.
    std::vector<std::vector<std::uint8_t>> early;
    for (int i = 0; i < 40; ++i) take(early);
    EXPECT_TRUE(early.empty());

    torvi::testing::SourceRecorder rec;
    ASSERT_TRUE(rec.start("speaker.monitor", 2));
    // However long a loaded machine's underruns take to leave enough
    // sound to measure.
    auto back = stream(300);
    EXPECT_TRUE(stream_until(back, [&] { return long_sound(rec); }));
    rec.stop();
    ASSERT_GE(back.size(), 2u);
    for (const auto& f : back) {
        ASSERT_EQ(f.size(), 13u);
        EXPECT_EQ(f[3], 0x1D);
        EXPECT_EQ(f[4], 1);
        EXPECT_EQ(rd32(f, 9), 0u);
    }
    const auto heard = torvi::testing::heard_tone(rec.stereo(), 48000);
    ASSERT_GT(heard.frames, 9'600u) << rec.stereo().size() << " samples recorded";
    EXPECT_NEAR(heard.tone.hz, 1000, 10) << heard.frames << " frames heard";
    EXPECT_TRUE(logged("[PHONE-AUDIO] tocando em Speaker"));
    EXPECT_EQ(status_text().rfind("tocando em Speaker · buffer ", 0), 0u) << status_text();
    {
        std::lock_guard lk(status_->mu);
        EXPECT_TRUE(status_->playing);
    }

    // Switched off here: still arriving, state 0, no stream.
    ASSERT_TRUE(tx_.send(pa::msg::SetEnabled{false}));
    auto off = stream(80);
    // The turn that sends a feedback writes the status after it.
    EXPECT_TRUE(stream_until(
        off, [&] { return !off.empty() && off.back()[4] == 0 && status_text() == "chegando, mas desligado aqui"; }));
    ASSERT_FALSE(off.empty());
    EXPECT_EQ(off.back()[4], 0);
    EXPECT_EQ(status_text(), "chegando, mas desligado aqui");
    EXPECT_TRUE(eventually([&] { return pa_->run({"sh", "-c", "pactl list short sink-inputs | grep -q ."}) != 0; }));

    // Back on, then only datagrams too short to count: after 2 s the stream stops.
    ASSERT_TRUE(tx_.send(pa::msg::SetEnabled{true}));
    auto on = stream(30);
    EXPECT_TRUE(stream_until(on, [&] { return status_text().rfind("tocando em", 0) == 0; }));
    stream(260, 8);
    EXPECT_TRUE(eventually([&] { return status_text() == "pronto · no celular toque em “Som no PC”"; }, 30s));
    EXPECT_TRUE(logged("[PHONE-AUDIO] parado"));
    std::vector<std::vector<std::uint8_t>> after;
    for (int i = 0; i < 40; ++i) take(after);
    EXPECT_TRUE(after.empty());
}

TEST_F(PhoneAudio, FollowsTheDefaultSink) {
    torvi::testing::SourceRecorder rec;
    ASSERT_TRUE(rec.start("other.monitor", 1));
    stream(50);
    ASSERT_EQ(pa_->run({"pactl", "set-default-sink", "other"}), 0);
    // The check runs every 3 s.
    std::vector<std::vector<std::uint8_t>> back;
    EXPECT_TRUE(stream_until(back, [&] { return logged("[PHONE-AUDIO] tocando em Headset"); }));
    // The inverted pair down-mixes to silence on the one-channel headset;
    // a plain one is heard at the device's own rate.
    stream(100);
    const auto quiet = rec.stereo();
    ASSERT_FALSE(quiet.empty());
    EXPECT_LT(*std::max_element(quiet.begin(), quiet.end()), 0.06f);
    tone_ = std::make_unique<torvi::testing::OpusTone>(2, 1000, false);
    EXPECT_TRUE(stream_until(back, [&] { return long_sound(rec); }));
    rec.stop();
    const auto heard = torvi::testing::heard_tone(rec.stereo(), 48000);
    ASSERT_GT(heard.frames, 9'600u) << rec.stereo().size() << " samples recorded";
    EXPECT_NEAR(heard.tone.hz, 1000, 10) << heard.frames << " frames heard";
}

TEST_F(PhoneAudio, NoSinkReportsStateTwo) {
    ASSERT_EQ(pa_->run({"pactl", "unload-module", "module-null-sink"}), 0);
    // Each try to open a sink may take long on a loaded machine: the
    // feedback comes when it comes.
    std::vector<std::vector<std::uint8_t>> back;
    EXPECT_TRUE(stream_until(back, [&] { return !back.empty() && status_text() == "sem caixa de som / fone no PC"; }));
    ASSERT_FALSE(back.empty());
    EXPECT_EQ(back.back()[4], 2);
    EXPECT_EQ(status_text(), "sem caixa de som / fone no PC");
}
