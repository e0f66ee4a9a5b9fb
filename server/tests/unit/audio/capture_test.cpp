// The loopback capture against a private PulseAudio daemon whose default
// sink runs at 44.1 kHz, with a 1 kHz tone played into it by pacat.
#include "audio/capture.hpp"

#include "support/pulse_daemon.hpp"
#include "support/tone.hpp"

#include <gtest/gtest.h>

#include <opus/opus.h>

#include <thread>

namespace cap = torvi::capture;
namespace proto = torvi::protocol;
using torvi::platform::SockAddr;
using torvi::platform::UdpSocket;
using torvi::testing::PulseDaemon;
using namespace std::chrono_literals;

namespace {

constexpr const char* daemon_script =
    "load-module module-null-sink sink_name=speaker rate=44100 channels=2 "
    "sink_properties=device.description=Speaker\n"
    "load-module module-null-sink sink_name=other rate=48000 channels=6\n"
    "set-default-sink speaker\n";

struct Received {
    std::vector<std::vector<std::uint8_t>> packets;
};

// Until `count` datagrams came or the limit passed.
Received receive(UdpSocket& rx, std::size_t count, std::chrono::seconds limit = 8s) {
    Received r;
    std::array<std::uint8_t, 2048> buf{};
    const auto end = std::chrono::steady_clock::now() + limit;
    while (r.packets.size() < count && std::chrono::steady_clock::now() < end)
        if (auto got = rx.recv_from(buf)) r.packets.emplace_back(buf.begin(), buf.begin() + static_cast<long>(got->length));
    return r;
}

std::vector<float> decode_opus(const Received& r) {
    int err = 0;
    OpusDecoder* dec = opus_decoder_create(48000, 2, &err);
    std::vector<float> out, frame(5760 * 2);
    for (const auto& p : r.packets) {
        const int n = p[13] | p[14] << 8;
        const int got = opus_decode_float(dec, p.data() + 15, n, frame.data(), 5760, 0);
        if (got > 0) out.insert(out.end(), frame.begin(), frame.begin() + 2 * got);
    }
    opus_decoder_destroy(dec);
    return out;
}

class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        pa_ = std::make_unique<PulseDaemon>(daemon_script);
        TORVI_NEED(*pa_);
        tone_ = std::filesystem::temp_directory_path() / ("torvi-tone-" + std::to_string(::getpid()) + ".raw");
        torvi::testing::write_tone(tone_, 1000, 44100, 40, 0.5f);
        player_ = pa_->start({"pacat", "--format=float32le", "--rate=44100", "--channels=2", "--latency-msec=200",
                              "-d", "speaker"},
                             tone_.string());
        // The player's long buffer never runs dry on a busy machine (a dry
        // spell drops samples and breaks the tone). An idle null sink renders in 2 s blocks; a low-latency recorder on
        // each monitor keeps them short for the whole test.
        for (const char* m : {"speaker.monitor", "other.monitor"})
            keep_alive_.push_back(pa_->start({"parec", "-d", m, "--latency-msec=5"}));
        rx_ = std::move(*UdpSocket::bind(0, true));
        rx_.set_recv_timeout(50ms);
        tx_ = std::move(*UdpSocket::bind(0, true));
    }
    void TearDown() override {
        PulseDaemon::stop(player_);
        for (pid_t p : keep_alive_) PulseDaemon::stop(p);
        std::error_code ec;
        std::filesystem::remove(tone_, ec);
    }
    std::expected<cap::LoopbackCapture, std::string> start(const proto::AudioConfig& cfg) {
        return cap::start_loopback_capture(cfg, tx_, SockAddr::loopback(rx_.local_port()), counters_);
    }

    std::unique_ptr<PulseDaemon> pa_;
    std::filesystem::path tone_;
    pid_t player_ = -1;
    std::vector<pid_t> keep_alive_;
    UdpSocket rx_, tx_;
    std::shared_ptr<proto::PcSoundCounters> counters_ = std::make_shared<proto::PcSoundCounters>();
};

proto::AudioConfig settings(bool pcm, std::uint8_t units, std::uint8_t mode) {
    proto::AudioConfig c;
    c.pcm = pcm;
    c.frame_units = units;
    c.bitrate = 128000;
    c.complexity = 10;
    c.mode = mode;
    c.tag = 77;
    return c;
}

}  // namespace

TEST_F(CaptureTest, OpusFramesCarryTheToneOfTheDefaultSink) {
    auto c = start(settings(false, 8, 1));
    ASSERT_TRUE(c) << c.error();
    EXPECT_EQ(c->device_name, "Speaker");
    EXPECT_EQ(c->format_text, "44100 Hz · 2 ch · F32");
    EXPECT_EQ(c->device_rate, 44100u);
    EXPECT_EQ(c->device_channels, 2);
    EXPECT_EQ(c->period_text.rfind("período padrão (", 0), 0u);
    EXPECT_EQ(c->engine_period, 0.0f);

    const auto r = receive(rx_, 75);  // 1.5 s of 20 ms frames
    ASSERT_EQ(r.packets.size(), 75u);
    const auto& first = r.packets.front();
    EXPECT_EQ(first[3], 4);
    EXPECT_EQ(first[8] | first[9] << 8 | first[10] << 16 | first[11] << 24, 0);
    EXPECT_EQ(first[12], 0);
    for (std::size_t i = 1; i < r.packets.size(); ++i) ASSERT_EQ(r.packets[i].size(), 657u) << i;
    EXPECT_FALSE(c->failed->load());

    // Judged on a second of unbroken tone however long it takes to come: a
    // loaded machine's player may run dry and leave gaps of silence.
    auto all = r;
    auto t = torvi::testing::steady_tone(decode_opus(all), 48000, 48000);
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (!t && std::chrono::steady_clock::now() < end) {
        auto more = receive(rx_, 50);
        for (std::size_t i = 0; i < more.packets.size(); ++i) ASSERT_EQ(more.packets[i].size(), 657u) << i;
        all.packets.insert(all.packets.end(), more.packets.begin(), more.packets.end());
        t = torvi::testing::steady_tone(decode_opus(all), 48000, 48000);
    }
    ASSERT_TRUE(t) << all.packets.size() << " frames without a second of unbroken tone";
    EXPECT_NEAR(t->hz, 1000, 10);
    EXPECT_NEAR(t->rms_db, 20 * std::log10(0.5), 1.0);
}

TEST_F(CaptureTest, PcmFramesNeverCarryThePreviousBlock) {
    auto c = start(settings(true, 2, 1));
    ASSERT_TRUE(c) << c.error();
    const auto r = receive(rx_, 100);
    ASSERT_EQ(r.packets.size(), 100u);
    for (const auto& p : r.packets) {
        ASSERT_EQ(p.size(), 975u);
        ASSERT_EQ(p[12], 0);
    }
}

// A sink that goes away ends the stream: the failed flag is set, and with no
// sink left there is no default output to start on.
TEST_F(CaptureTest, LostSinkSetsTheFailedFlag) {
    auto c = start(settings(false, 4, 0));
    ASSERT_TRUE(c) << c.error();
    PulseDaemon::stop(player_);
    player_ = -1;
    ASSERT_EQ(pa_->run({"pactl", "unload-module", "module-null-sink"}), 0);
    for (int i = 0; i < 50 && !c->failed->load(); ++i) std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(c->failed->load());
    const auto again = start(settings(false, 4, 0));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), cap::no_default_output);
}

// A 5.1 sink at 48 kHz: no resampling, the format its own.
TEST_F(CaptureTest, SurroundSinkAt48kHz) {
    ASSERT_EQ(pa_->run({"pactl", "set-default-sink", "other"}), 0);
    auto c = start(settings(true, 2, 0));
    ASSERT_TRUE(c) << c.error();
    EXPECT_EQ(c->format_text, "48000 Hz · 6 ch · F32");
    EXPECT_EQ(c->device_name, "Null Output");
    EXPECT_EQ(receive(rx_, 10).packets.size(), 10u);
}
