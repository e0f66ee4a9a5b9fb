// A test tone written for a player, and what a recording of it shows.
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <vector>

namespace torvi::testing {

// Interleaved stereo float32 samples of a sine, for `pacat --format=float32le`.
inline void write_tone(const std::filesystem::path& p, double hz, std::uint32_t rate, double seconds, float amplitude) {
    const auto frames = static_cast<std::size_t>(seconds * rate);
    std::vector<float> v(frames * 2);
    for (std::size_t i = 0; i < frames; ++i)
        v[2 * i] = v[2 * i + 1] =
            amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(v.data()),
                                             static_cast<std::streamsize>(v.size() * sizeof(float)));
}

struct ToneFigures {
    double hz = 0;
    double rms_db = -200;  // relative to full scale sine (amplitude 1)
};

// The left channel of interleaved stereo: frequency from the rising zero
// crossings between the first and the last, level as RMS against a unit sine.
inline ToneFigures analyse_tone(const std::vector<float>& stereo, double rate) {
    ToneFigures f;
    const std::size_t frames = stereo.size() / 2;
    if (frames < 2) return f;
    double sum = 0;
    long first = -1, last = -1, rises = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        const float x = stereo[2 * i];
        sum += static_cast<double>(x) * x;
        if (i > 0 && stereo[2 * (i - 1)] < 0 && x >= 0) {
            if (first < 0) first = static_cast<long>(i);
            else ++rises;
            last = static_cast<long>(i);
        }
    }
    if (rises > 0) f.hz = static_cast<double>(rises) * rate / static_cast<double>(last - first);
    const double rms = std::sqrt(sum / static_cast<double>(frames));
    f.rms_db = rms > 0 ? 20 * std::log10(rms / (1 / std::numbers::sqrt2)) : -200;
    return f;
}

// The longest stretch of interleaved stereo with no gap of silence in its
// left channel (a loaded machine may leave holes in what a sink plays).
inline std::vector<float> longest_sounding(const std::vector<float>& stereo, float level = 0.02f,
                                           std::size_t gap_frames = 24) {
    const std::size_t frames = stereo.size() / 2;
    std::size_t best_from = 0, best_len = 0, from = 0, quiet = 0;
    bool in_run = false;
    for (std::size_t i = 0; i <= frames; ++i) {
        const bool loud = i < frames && std::abs(stereo[2 * i]) >= level;
        if (loud) {
            if (!in_run) from = i, in_run = true;
            quiet = 0;
            continue;
        }
        if (in_run && (++quiet >= gap_frames || i == frames)) {
            const std::size_t end = i + 1 - quiet;
            if (end - from > best_len) best_from = from, best_len = end - from;
            in_run = false;
        }
    }
    return {stereo.begin() + static_cast<std::ptrdiff_t>(2 * best_from),
            stereo.begin() + static_cast<std::ptrdiff_t>(2 * (best_from + best_len))};
}

// The tone of the longest unbroken stretch, past its first 20 ms where a
// codec still settles after a gap; none while no stretch reaches
// `min_frames`, as when a loaded machine's player keeps running dry.
inline std::optional<ToneFigures> steady_tone(const std::vector<float>& stereo, double rate, std::size_t min_frames) {
    const auto heard = longest_sounding(stereo);
    const auto settle = static_cast<std::size_t>(rate / 50);
    if (heard.size() / 2 < min_frames + settle) return std::nullopt;
    return analyse_tone({heard.begin() + static_cast<std::ptrdiff_t>(2 * settle), heard.end()}, rate);
}

}  // namespace torvi::testing
