// The PC-sound pipeline from captured buffers to datagrams on a loopback
// socket: down-mix, resampling, block cutting, gain, encoders and packets.
#include "audio/pipeline.hpp"

#include "support/tone.hpp"

#include <gtest/gtest.h>

#include <opus/opus.h>

#include <cmath>
#include <numbers>

namespace pl = torvi::pipeline;
namespace proto = torvi::protocol;
using torvi::platform::SampleFormat;
using torvi::platform::SockAddr;
using torvi::platform::UdpSocket;
using namespace std::chrono_literals;

namespace {

proto::AudioConfig opus(std::uint8_t units, std::uint8_t mode = 0) {
    proto::AudioConfig c;
    c.tag = 0x1234;
    c.frame_units = units;
    c.bitrate = 128000;
    c.mode = mode;
    return c;
}

proto::AudioConfig pcm(std::uint8_t units, std::uint8_t mode = 0) {
    proto::AudioConfig c = opus(units, mode);
    c.pcm = true;
    return c;
}

struct Packet {
    std::vector<std::uint8_t> raw;
    std::uint16_t tag() const { return static_cast<std::uint16_t>(raw[4] | raw[5] << 8); }
    std::uint32_t counter() const {
        return static_cast<std::uint32_t>(raw[8] | raw[9] << 8 | raw[10] << 16 | raw[11] << 24);
    }
    std::size_t n() const { return static_cast<std::size_t>(raw[13] | raw[14] << 8); }
    bool has_previous() const { return raw[12] == 1; }
    std::vector<std::uint8_t> block() const { return {raw.begin() + 15, raw.begin() + 15 + static_cast<long>(n())}; }
    std::vector<std::int16_t> pcm() const {
        std::vector<std::int16_t> v(n() / 2);
        for (std::size_t i = 0; i < v.size(); ++i)
            v[i] = static_cast<std::int16_t>(raw[15 + 2 * i] | raw[16 + 2 * i] << 8);
        return v;
    }
};

// A pipeline whose datagrams arrive on a socket of the test.
struct Rig {
    UdpSocket rx;
    std::shared_ptr<pl::PcSoundCounters> counters = std::make_shared<pl::PcSoundCounters>();
    std::shared_ptr<pl::ConfigSlot> slot = std::make_shared<pl::ConfigSlot>();
    std::unique_ptr<pl::CapturePipeline> p;

    explicit Rig(const proto::AudioConfig& cfg, unsigned channels = 2, std::uint32_t rate = 48000,
                 std::optional<SockAddr> to = std::nullopt) {
        rx = std::move(*UdpSocket::bind(0, true));
        rx.set_recv_timeout(20ms);
        auto tx = UdpSocket::bind(0, true);
        auto made = pl::CapturePipeline::create(
            {cfg, channels, rate, to.value_or(SockAddr::loopback(rx.local_port())), std::move(*tx), counters, slot});
        EXPECT_TRUE(made) << (made ? "" : made.error());
        if (made) p = std::move(*made);
    }
    void feed(const std::vector<float>& v) {
        pl::on_capture_data(*p, std::span(reinterpret_cast<const std::uint8_t*>(v.data()), v.size() * 4),
                            SampleFormat::F32);
    }
    std::vector<Packet> drain() {
        std::vector<Packet> out;
        std::array<std::uint8_t, 2048> buf{};
        while (auto r = rx.recv_from(buf)) out.push_back({{buf.begin(), buf.begin() + static_cast<long>(r->length)}});
        return out;
    }
};

std::vector<float> constant(std::size_t frames, float v, unsigned channels = 2) {
    return std::vector<float>(frames * channels, v);
}

std::vector<float> tone(std::size_t frames, double hz, double rate, float amp, std::size_t from = 0) {
    std::vector<float> v(frames * 2);
    for (std::size_t i = 0; i < frames; ++i)
        v[2 * i] = v[2 * i + 1] =
            amp * static_cast<float>(std::sin(2 * std::numbers::pi * hz * static_cast<double>(from + i) / rate));
    return v;
}

}  // namespace

TEST(Downmix, ChannelLayouts) {
    const float k = 0.70710677f;
    struct Case {
        unsigned channels;
        std::vector<float> frame;
        float l, r;
    } cases[] = {
        {1, {0.25f}, 0.25f, 0.25f},
        {2, {0.25f, -0.5f}, 0.25f, -0.5f},
        // 5.1: the low-frequency channel x3 is left out.
        {6, {0.1f, 0.2f, 0.3f, 0.9f, 0.4f, 0.5f}, (0.1f + k * 0.3f + k * 0.4f) / (1 + 2 * k),
         (0.2f + k * 0.3f + k * 0.5f) / (1 + 2 * k)},
        {8, {0.1f, 0.2f, 0.3f, 0.9f, 0.4f, 0.5f, 0.6f, 0.7f}, (0.1f + k * 0.3f + k * 0.4f + k * 0.6f) * 0.32037726f,
         (0.2f + k * 0.3f + k * 0.5f + k * 0.7f) * 0.32037726f},
    };
    for (const auto& c : cases) {
        std::vector<float> in = c.frame;
        in.insert(in.end(), c.frame.begin(), c.frame.end());
        in.push_back(0.75f);  // a partial trailing frame is dropped (or, for mono, a frame)
        std::vector<float> out;
        pl::downmix(in, c.channels, out);
        ASSERT_EQ(out.size(), c.channels == 1 ? 6u : 4u) << c.channels;
        EXPECT_NEAR(out[0], c.l, 1e-6) << c.channels;
        EXPECT_NEAR(out[1], c.r, 1e-6) << c.channels;
        EXPECT_EQ(out[2], out[0]);
        EXPECT_EQ(out[3], out[1]);
    }
}

TEST(Resampler, ChunkSizes) {
    struct Case {
        std::uint32_t rate, in, out;
    } cases[] = {{44100, 441, 480}, {96000, 960, 480}, {22050, 294, 640}, {32000, 320, 480}, {11025, 147, 640}};
    for (const auto& c : cases) {
        const auto ch = pl::resampler_chunks(c.rate);
        EXPECT_EQ(ch.in, c.in) << c.rate;
        EXPECT_EQ(ch.out, c.out) << c.rate;
    }
}

// Every chunk gives exactly the fixed output, an impulse comes out where
// the rate change puts it, within 3 ms, and a tone keeps its frequency.
TEST(Resampler, FixedChunksKeepTimeAndPitch) {
    for (std::uint32_t rate : {44100u, 22050u, 96000u}) {
        auto r = pl::ChunkResampler::create(rate);
        ASSERT_TRUE(r);
        const auto [in, out] = r->chunks();
        std::vector<float> l(in), rr(in), ol(out), orr(out), all;
        const std::size_t impulse = rate / 10;
        for (std::size_t c = 0; c < 40; ++c) {
            for (std::size_t i = 0; i < in; ++i) l[i] = rr[i] = (c * in + i == impulse) ? 1.0f : 0.0f;
            ASSERT_TRUE(r->process(l.data(), rr.data(), ol.data(), orr.data()));
            all.insert(all.end(), ol.begin(), ol.end());
        }
        const auto peak = std::max_element(all.begin(), all.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); });
        const long at = peak - all.begin();
        EXPECT_GE(at, 4800) << rate;
        EXPECT_LE(at, 4800 + 144) << rate;  // 3 ms

        auto t = pl::ChunkResampler::create(rate);
        std::vector<float> sine;
        for (std::size_t c = 0; c < 50; ++c) {
            for (std::size_t i = 0; i < in; ++i)
                l[i] = rr[i] = static_cast<float>(std::sin(2 * std::numbers::pi * 1000.0 * static_cast<double>(c * in + i) / rate));
            ASSERT_TRUE(t->process(l.data(), rr.data(), ol.data(), orr.data()));
            sine.insert(sine.end(), ol.begin(), ol.end());
        }
        int crossings = 0;
        for (std::size_t i = 4800; i + 1 < 4800 + 19200; ++i) crossings += (sine[i] < 0) != (sine[i + 1] < 0);
        EXPECT_NEAR(crossings, 800, 2) << rate;  // 0.4 s of 1 kHz
    }
}

TEST(Pipeline, BlocksAreCutAcrossCallbacks) {
    Rig rig(pcm(2));
    rig.feed(constant(1000, 0.1f));
    auto got = rig.drain();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(rig.p->pending.size(), 80u);
    // Odd sizes: 40 + 7 + 233 + 1 + 199 = 480 frames, two more blocks.
    for (std::size_t n : {7u, 233u, 1u, 199u}) rig.feed(constant(n, 0.1f));
    const auto more = rig.drain();
    got.insert(got.end(), more.begin(), more.end());
    ASSERT_EQ(got.size(), 6u);
    EXPECT_TRUE(rig.p->pending.empty());
    for (std::uint32_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].counter(), i);
        EXPECT_EQ(got[i].tag(), 0x1234);
        EXPECT_EQ(got[i].raw.size(), 975u);
    }
    EXPECT_EQ(rig.counters->frames_sent.load(), 6u);
    EXPECT_EQ(rig.counters->bytes_sent.load(), 6u * 975);
    EXPECT_EQ(rig.counters->blocks.load(), 4u);  // callbacks that had a predecessor
}

TEST(Pipeline, PacketLayouts) {
    struct Case {
        const char* what;
        proto::AudioConfig cfg;
        std::size_t first, later;
        bool later_previous;
    } cases[] = {
        {"opus 20 ms, previous block", opus(8, 1), 15 + 320, 15 + 320 + 2 + 320, true},
        {"opus 20 ms", opus(8, 0), 335, 335, false},
        {"pcm 5 ms never fits the previous block", pcm(2, 1), 975, 975, false},
        {"pcm 2.5 ms carries it", pcm(1, 1), 495, 495 + 2 + 480, true},
    };
    for (const auto& c : cases) {
        Rig rig(c.cfg);
        rig.feed(tone(4800, 1000, 48000, 0.5f));
        const auto got = rig.drain();
        ASSERT_GE(got.size(), 3u) << c.what;
        EXPECT_EQ(got[0].raw.size(), c.first) << c.what;
        EXPECT_FALSE(got[0].has_previous()) << c.what;
        EXPECT_EQ(got[0].raw[6], c.cfg.pcm ? 1 : 0) << c.what;
        EXPECT_EQ(got[0].raw[7], c.cfg.frame_units) << c.what;
        for (std::size_t i = 1; i < got.size(); ++i) {
            EXPECT_EQ(got[i].raw.size(), c.later) << c.what << " " << i;
            EXPECT_EQ(got[i].has_previous(), c.later_previous) << c.what;
            if (c.later_previous) {
                const std::size_t n = got[i].n();
                const auto prev = got[i - 1].block();
                EXPECT_TRUE(std::equal(prev.begin(), prev.end(), got[i].raw.begin() + 17 + static_cast<long>(n)));
            }
        }
    }
}

TEST(Pipeline, OpusCarriesTheTone) {
    Rig rig(opus(4));
    rig.feed(tone(48000 / 2, 1000, 48000, 0.5f));
    const auto got = rig.drain();
    ASSERT_EQ(got.size(), 50u);
    int err = 0;
    OpusDecoder* dec = opus_decoder_create(48000, 2, &err);
    std::vector<float> out;
    for (const auto& g : got) {
        std::vector<float> pcmf(480 * 2);
        const auto b = g.block();
        ASSERT_EQ(opus_decode_float(dec, b.data(), static_cast<opus_int32>(b.size()), pcmf.data(), 480, 0), 480);
        out.insert(out.end(), pcmf.begin(), pcmf.end());
    }
    opus_decoder_destroy(dec);
    const auto t = torvi::testing::analyse_tone({out.begin() + 4800, out.end()}, 48000);
    EXPECT_NEAR(t.hz, 1000, 10);
    EXPECT_NEAR(t.rms_db, 20 * std::log10(0.5), 1.0);
}

// Fade-in over 480 values, then the gain ramps by 1/960 per value.
TEST(Pipeline, FadeInAndGainRamp) {
    Rig rig(pcm(4));  // 960 values a block
    rig.feed(constant(480, 0.5f));
    auto first = rig.drain();
    ASSERT_EQ(first.size(), 1u);
    const auto v = first[0].pcm();
    for (std::size_t i : {0u, 240u, 479u, 480u, 900u}) {
        const float fade = std::min(1.0f, static_cast<float>(i) / 480.0f);
        EXPECT_NEAR(v[i], 0.5f * fade * 32767, 1.5) << i;
    }

    pl::stream_muted.store(true);
    rig.feed(constant(960, 0.5f));
    pl::stream_muted.store(false);
    auto muted = rig.drain();
    ASSERT_EQ(muted.size(), 2u);
    const auto m = muted[0].pcm();
    EXPECT_NEAR(m[479], 0.5f * 0.5f * 32767, 1.5);
    EXPECT_LE(std::abs(m[959]), 1);
    for (std::int16_t x : muted[1].pcm()) ASSERT_LE(std::abs(x), 1);

    pl::stream_gain.store(0.25f);
    rig.feed(constant(480, 0.5f));
    const auto back = rig.drain()[0].pcm();
    pl::stream_gain.store(1.0f);
    EXPECT_NEAR(back[120], 0.5f * (121.0f / 960) * 32767, 1.5);
    EXPECT_NEAR(back[900], 0.5f * 0.25f * 32767, 1.5);
}

TEST(Pipeline, SilenceGivesOnlyDither) {
    Rig rig(pcm(2));
    rig.feed(constant(2400, 0.0f));
    for (const auto& g : rig.drain())
        for (std::int16_t s : g.pcm()) ASSERT_TRUE(s >= -1 && s <= 1) << s;
}

// Integer formats are scaled to ±1; an unknown format gives nothing.
TEST(Pipeline, SampleFormats) {
    Rig rig(pcm(1));
    rig.feed(constant(240, 0.0f));  // past the fade-in
    std::vector<std::int16_t> s16(480, 16384);
    std::vector<std::int32_t> s32(480, 1 << 29);
    pl::on_capture_data(*rig.p, std::span(reinterpret_cast<const std::uint8_t*>(s16.data()), 960), SampleFormat::I16);
    pl::on_capture_data(*rig.p, std::span(reinterpret_cast<const std::uint8_t*>(s32.data()), 1920), SampleFormat::I32);
    pl::on_capture_data(*rig.p, std::span(reinterpret_cast<const std::uint8_t*>(s32.data()), 1920), SampleFormat::Other);
    const auto got = rig.drain();
    ASSERT_EQ(got.size(), 6u);
    EXPECT_NEAR(got[3].pcm()[0], 0.5f * 32767, 1.5);
    EXPECT_NEAR(got[5].pcm()[0], 0.25f * 32767, 1.5);
}

TEST(Pipeline, NewSettingsApplyWithoutRestart) {
    Rig rig(opus(2, 1));
    rig.feed(tone(960, 1000, 48000, 0.3f));
    auto before = rig.drain();
    ASSERT_EQ(before.size(), 4u);
    EXPECT_EQ(before.back().counter(), 3u);
    {
        std::lock_guard lk(rig.slot->mu);
        auto next = pcm(1);
        next.tag = 9;
        rig.slot->pending = next;
    }
    rig.feed(tone(240, 1000, 48000, 0.3f));
    const auto after = rig.drain();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].counter(), 0u);
    EXPECT_FALSE(after[0].has_previous());
    EXPECT_EQ(after[0].raw.size(), 495u);
    EXPECT_EQ(after[0].tag(), 9);
    EXPECT_FALSE(rig.slot->pending);
    // Faded in again from silence.
    EXPECT_LE(std::abs(after[0].pcm()[0]), 1);
}

// A busy slot is skipped, not waited for: the settings come one callback later.
TEST(Pipeline, BusySlotIsLeftForTheNextCallback) {
    Rig rig(pcm(2));
    std::unique_lock lk(rig.slot->mu);
    rig.slot->pending = pcm(1);
    rig.feed(constant(240, 0.1f));
    lk.unlock();
    EXPECT_EQ(rig.drain()[0].raw.size(), 975u);
    rig.feed(constant(240, 0.1f));
    EXPECT_EQ(rig.drain()[0].raw.size(), 495u);
}

TEST(Pipeline, FailedSendIsCounted) {
    SockAddr v6;
    v6.v6 = true;
    v6.ip[15] = 1;
    v6.port = 9;
    Rig rig(pcm(2), 2, 48000, v6);  // an IPv4 socket cannot send there
    rig.feed(constant(480, 0.1f));
    EXPECT_EQ(rig.counters->frames_sent.load(), 2u);
    EXPECT_EQ(rig.counters->frames_failed.load(), 2u);
    EXPECT_EQ(rig.counters->bytes_sent.load(), 2u * 975);
    EXPECT_EQ(rig.p->packet_counter, 2u);
}

// 44.1 kHz stereo through the resampler: 441 frames give one 480-frame chunk.
TEST(Pipeline, ResampledInputIsCutIntoChunks) {
    Rig rig(pcm(2), 2, 44100);
    rig.feed(tone(440, 1000, 44100, 0.5f));
    EXPECT_TRUE(rig.drain().empty());
    EXPECT_EQ(rig.p->queue_l.size(), 440u);
    rig.feed(tone(1, 1000, 44100, 0.5f, 440));
    EXPECT_EQ(rig.drain().size(), 2u);
    EXPECT_TRUE(rig.p->queue_l.empty());
    EXPECT_EQ(rig.p->pending.size(), 0u);
}

TEST(Encoder, BadSettingsNameTheStep) {
    auto c = opus(2);
    c.complexity = 42;  // beyond what the codec takes
    const auto e = pl::create_encoder(c);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().rfind("opus complexity: ", 0), 0u) << e.error();
    EXPECT_TRUE(pl::create_encoder(pcm(2)));
}

// 10 ms blocks at 48 kHz, as a sound server delivers them, in four ways:
// how much of each is skipped as stale.
TEST(Freshness, OnlyABacklogIsSkipped) {
    using F = pl::Freshness;
    constexpr std::size_t block = 480;
    struct Result {
        std::size_t stale_in_burst = 0, passed_in_burst = 0, stale_after = 0;
    };
    // `live_s` of steady blocks (with up to 4 ms of jitter, and a clock
    // `ppm` slow), then a gap of `gap_s` whose sound comes (`backlog`) as
    // fast as it can or (not) was lost, then 2 s of steady blocks again.
    auto run = [&](double live_s, double ppm, double gap_s, bool backlog) {
        Result r;
        F f(48000);
        auto t = F::Clock::now();
        const auto period = std::chrono::duration_cast<F::Clock::duration>(10ms * (1.0 + ppm * 1e-6));
        const auto steady = [&](double seconds, std::size_t& stale) {
            for (int i = 0; i < static_cast<int>(seconds * 100); ++i) {
                t += period;
                stale += f.stale(block, t + std::chrono::microseconds((i * 7919) % 4000));
            }
        };
        std::size_t before = 0;
        steady(live_s, before);
        EXPECT_EQ(before, 0u) << "steady blocks before the gap";
        t += std::chrono::duration_cast<F::Clock::duration>(std::chrono::duration<double>(gap_s));
        if (backlog) {
            for (int i = 0; i < static_cast<int>(gap_s * 100); ++i) {
                t += 50us;  // the burst: 20 blocks a millisecond
                const std::size_t s = f.stale(block, t);
                r.stale_in_burst += s;
                r.passed_in_burst += block - s;
            }
        }
        steady(2, r.stale_after);
        return r;
    };
    // A steady hour, with the device's clock 500 ppm slow: nothing skipped.
    EXPECT_EQ(run(3600, 500, 0, false).stale_after, 0u);
    // A stalled server's 10 s backlog: at most the newest 200 ms of it plays.
    const auto b = run(5, 0, 10, true);
    EXPECT_LE(b.passed_in_burst, 48000u / 5 + block);
    EXPECT_EQ(b.stale_in_burst + b.passed_in_burst, 1000u * block);
    EXPECT_EQ(b.stale_after, 0u) << "live again after the backlog";
    // A device that lost what it missed: at most the first 200 ms after the gap.
    const auto lost = run(5, 0, 10, false);
    EXPECT_LE(lost.stale_after, 48000u / 5 + 3 * block);
    // A gap shorter than the age allowed skips nothing.
    EXPECT_EQ(run(5, 0, 0.15, true).stale_in_burst, 0u);
}
