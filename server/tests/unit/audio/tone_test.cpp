// The tone judge the sound tests rely on: a tone heard in pieces is still
// that tone, and pieces too short to settle are not sound.
#include "support/tone.hpp"

#include <gtest/gtest.h>

namespace {

// A 1 kHz sine at 48 kHz, interleaved stereo, silent where `on` says so; the
// phase runs on across the gaps, as a player's clock does.
std::vector<float> pieces(std::size_t frames, bool (*on)(std::size_t frame)) {
    std::vector<float> v(2 * frames, 0.0f);
    for (std::size_t i = 0; i < frames; ++i)
        if (on(i)) v[2 * i] = v[2 * i + 1] = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * i / 48.0));
    return v;
}

TEST(HeardTone, PoolsThePiecesLongEnoughToSettle) {
    struct Case {
        const char* what;
        bool (*on)(std::size_t);
        std::size_t min_frames, max_frames;
    };
    const Case cases[] = {
        {"unbroken", [](std::size_t) { return true; }, 47'000, 47'040},
        // 1 s in ten pieces of 90 ms: each loses its first 20 ms.
        {"90 ms on, 10 ms off", [](std::size_t i) { return i % 4'800 < 4'320; }, 33'500, 33'700},
        // Pieces of 30 ms never settle long enough to count.
        {"30 ms on, 10 ms off", [](std::size_t i) { return i % 1'920 < 1'440; }, 0, 0},
    };
    for (const auto& c : cases) {
        const auto heard = torvi::testing::heard_tone(pieces(48'000, c.on), 48000);
        EXPECT_GE(heard.frames, c.min_frames) << c.what;
        EXPECT_LE(heard.frames, c.max_frames) << c.what;
        if (heard.frames == 0) continue;
        EXPECT_NEAR(heard.tone.hz, 1000, 2) << c.what;
        EXPECT_NEAR(heard.tone.rms_db, 20 * std::log10(0.5), 0.2) << c.what;
    }
}

}  // namespace
