// The Opus receive side with real Opus packets: sequence handling,
// concealment counts, queue trims, the start threshold and underruns, and the
// mapping onto the device's channels and rate.
#include "audio/micsink.hpp"
#include "audio/phonesink.hpp"
#include "support/opus_tone.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace ps = torvi::phonesink;

namespace {

using Encoder = torvi::testing::OpusTone;

ps::SinkHandle phone_sink() {
    auto s = ps::create();
    EXPECT_TRUE(s) << s.error();
    return *s;
}

void push(ps::OpusSink& sink, Encoder& enc, std::uint8_t kind, std::initializer_list<std::uint32_t> seqs) {
    for (auto s : seqs) sink.push_packet(enc.datagram(kind, s));
}

}  // namespace

// Every decode of a 10 ms stereo frame, normal, concealed or recovered,
// queues 960 samples.
TEST(OpusSink, SequenceNumbers) {
    struct Case {
        const char* what;
        std::vector<std::uint32_t> seqs;
        std::size_t decodes;
        std::uint32_t losses;
    } cases[] = {
        {"in order", {0, 1, 2}, 3, 0},
        {"first packet decoded whatever its number", {700}, 1, 0},
        {"repeat and older packets dropped", {0, 1, 1, 0}, 2, 0},
        {"gap 1: one recovery decode", {0, 2}, 3, 1},
        {"gap 3: two concealed, one recovered", {0, 4}, 5, 3},
        {"gap 20: at most five frames made up", {0, 21}, 7, 20},
        {"gap 50: still concealed", {0, 51}, 7, 50},
        {"gap 51: resynchronised", {0, 52}, 2, 0},
        {"32-bit wrap is in order", {4294967295u, 0}, 2, 0},
        {"small step back dropped", {100, 51}, 1, 0},
        {"restarted counter heard at once", {1'000'000, 1'000'001, 0, 1}, 4, 0},
    };
    for (const auto& c : cases) {
        Encoder enc(2);
        auto sink = phone_sink();
        for (auto s : c.seqs) sink->push_packet(enc.datagram(28, s));
        const auto f = sink->figures();
        EXPECT_EQ(f.queued, c.decodes * 960) << c.what;
        EXPECT_EQ(f.losses, c.losses) << c.what;
    }
}

TEST(OpusSink, TrimKeepsWholeStereoFrames) {
    const auto phone = ps::phone_params();
    const auto mic = torvi::micsink::mic_params();
    struct Case {
        const ps::SinkParams& p;
        std::size_t queued, dropped;
    } cases[] = {
        {phone, 11'521, 0}, {phone, 11'522, 5'762}, {phone, 11'523, 5'762}, {phone, 12'480, 6'720},
        {mic, 3'360, 0},    {mic, 3'361, 1'441},
    };
    for (const auto& c : cases) EXPECT_EQ(ps::trim_count(c.queued, c.p), c.dropped) << c.queued;

    // Thirteen packets in a row: the thirteenth goes past the bound.
    Encoder enc(2);
    auto sink = phone_sink();
    for (std::uint32_t s = 0; s < 12; ++s) sink->push_packet(enc.datagram(28, s));
    EXPECT_EQ(sink->figures().queued, 11'520u);
    sink->push_packet(enc.datagram(28, 12));
    EXPECT_EQ(sink->figures().queued, 5'760u);
}

TEST(OpusSink, StartThresholdAndUnderrun) {
    Encoder enc(2);
    auto sink = phone_sink();
    push(*sink, enc, 28, {0, 1, 2, 3, 4});  // 50 ms: below the 60 ms start
    std::vector<float> out(480 * 2, 1.0f);
    sink->render(out, 2, 48000);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0.0f), static_cast<long>(out.size()));
    EXPECT_EQ(sink->figures().queued, 4'800u);

    sink->push_packet(enc.datagram(28, 5));
    sink->render(out, 2, 48000);
    EXPECT_GT(*std::max_element(out.begin(), out.end()), 0.1f);
    EXPECT_EQ(sink->figures().queued, 5'760u - 960u);

    // 50 ms left; a 60 ms buffer runs dry in the middle.
    std::vector<float> big(2'880 * 2, 1.0f);
    sink->render(big, 2, 48000);
    const auto f = sink->figures();
    EXPECT_EQ(f.underruns, 1u);
    EXPECT_EQ(f.queued, 0u);
    EXPECT_GT(std::abs(big[100]), 0.0f);
    EXPECT_EQ(std::count(big.begin() + 2 * 2'400, big.end(), 0.0f), 2 * 480);

    // Re-buffering: silence until 60 ms are queued again.
    push(*sink, enc, 28, {6, 7, 8});
    sink->render(out, 2, 48000);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0.0f), static_cast<long>(out.size()));
    push(*sink, enc, 28, {9, 10, 11});
    sink->render(out, 2, 48000);
    EXPECT_GT(*std::max_element(out.begin(), out.end()), 0.1f);
}

// Two sinks fed the same packets render the same frames, so one device
// layout can be checked against another.
TEST(OpusSink, ChannelMappingAndRate) {
    auto fed = [](auto make, int channels, std::uint8_t kind) {
        Encoder enc(channels);
        auto s = make();
        for (std::uint32_t i = 0; i < 8; ++i) s->push_packet(enc.datagram(kind, i));
        return s;
    };
    auto phone = [] { return phone_sink(); };
    auto a = fed(phone, 2, 28), b = fed(phone, 2, 28), c = fed(phone, 2, 28);
    std::vector<float> stereo(480 * 2), mono(480), six(480 * 6);
    a->render(stereo, 2, 48000);
    b->render(mono, 1, 48000);
    c->render(six, 6, 48000);
    for (std::size_t i = 0; i < 480; ++i) {
        ASSERT_FLOAT_EQ(mono[i], (stereo[2 * i] + stereo[2 * i + 1]) * 0.5f) << i;
        ASSERT_EQ(six[6 * i], stereo[2 * i]);
        ASSERT_EQ(six[6 * i + 1], stereo[2 * i + 1]);
        for (int k = 2; k < 6; ++k) ASSERT_EQ(six[6 * i + k], 0.0f);
    }

    auto mic = [] { return *torvi::micsink::create(); };
    auto m = fed(mic, 1, 23);
    std::vector<float> cable(480 * 3);
    m->render(cable, 3, 48000);
    for (std::size_t i = 0; i < 480; ++i) ASSERT_TRUE(cable[3 * i] == cable[3 * i + 1] && cable[3 * i] == cable[3 * i + 2]);

    // 441 frames at 44.1 kHz and 960 at 96 kHz both take 10 ms of the queue.
    struct Rate {
        unsigned rate;
        std::size_t frames;
    } rates[] = {{44'100, 441}, {96'000, 960}, {48'000, 480}};
    for (const auto& r : rates) {
        auto s = fed(phone, 2, 28);
        const auto before = s->figures().queued;
        std::vector<float> out(r.frames * 2);
        s->render(out, 2, r.rate);
        // The step sum may land a hair below a whole frame.
        EXPECT_NEAR(static_cast<double>(before - s->figures().queued), 960, 2) << r.rate;
    }
}

TEST(OpusSink, ResetStartsAfresh) {
    Encoder enc(2);
    auto sink = phone_sink();
    push(*sink, enc, 28, {0, 5});
    ASSERT_EQ(sink->figures().losses, 4u);
    ASSERT_TRUE(sink->reset());
    EXPECT_EQ(sink->figures().queued, 0u);
    EXPECT_EQ(sink->figures().losses, 0u);
    push(*sink, enc, 28, {3});  // the first packet again, any number
    EXPECT_EQ(sink->figures().queued, 960u);
}
