// A test tone written for a player, and what a recording of it shows.
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <utility>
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

namespace detail {

// Over frames [from, to) of the left channel: squares, and the rising zero
// crossings counted between the first and the last.
struct ToneSums {
    double squares = 0;
    std::size_t frames = 0;
    long rises = 0;
    long span = 0;
};

inline ToneSums tone_sums(const std::vector<float>& stereo, std::size_t from, std::size_t to) {
    ToneSums s;
    long first = -1, last = -1;
    for (std::size_t i = from; i < to; ++i) {
        const float x = stereo[2 * i];
        s.squares += static_cast<double>(x) * x;
        if (i > from && stereo[2 * (i - 1)] < 0 && x >= 0) {
            if (first < 0) first = static_cast<long>(i);
            else ++s.rises;
            last = static_cast<long>(i);
        }
    }
    s.frames = to - from;
    if (s.rises > 0) s.span = last - first;
    return s;
}

inline ToneFigures figures(const ToneSums& s, double rate) {
    ToneFigures f;
    if (s.span > 0) f.hz = static_cast<double>(s.rises) * rate / static_cast<double>(s.span);
    const double rms = s.frames ? std::sqrt(s.squares / static_cast<double>(s.frames)) : 0;
    f.rms_db = rms > 0 ? 20 * std::log10(rms / (1 / std::numbers::sqrt2)) : -200;
    return f;
}

}  // namespace detail

// The left channel of interleaved stereo: frequency from the rising zero
// crossings between the first and the last, level as RMS against a unit sine.
inline ToneFigures analyse_tone(const std::vector<float>& stereo, double rate) {
    const std::size_t frames = stereo.size() / 2;
    if (frames < 2) return {};
    return detail::figures(detail::tone_sums(stereo, 0, frames), rate);
}

// The stretches, as frame ranges [from, to), of interleaved stereo with no
// gap of silence in its left channel (a loaded machine may leave holes in
// what a sink plays).
inline std::vector<std::pair<std::size_t, std::size_t>> sounding_runs(const std::vector<float>& stereo,
                                                                      float level = 0.02f,
                                                                      std::size_t gap_frames = 24) {
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    const std::size_t frames = stereo.size() / 2;
    std::size_t from = 0, quiet = 0;
    bool in_run = false;
    for (std::size_t i = 0; i <= frames; ++i) {
        const bool loud = i < frames && std::abs(stereo[2 * i]) >= level;
        if (loud) {
            if (!in_run) from = i, in_run = true;
            quiet = 0;
            continue;
        }
        if (in_run && (++quiet >= gap_frames || i == frames)) {
            runs.emplace_back(from, i + 1 - quiet);
            in_run = false;
        }
    }
    return runs;
}

// The longest of the sounding stretches.
inline std::vector<float> longest_sounding(const std::vector<float>& stereo) {
    std::pair<std::size_t, std::size_t> best{0, 0};
    for (const auto& r : sounding_runs(stereo))
        if (r.second - r.first > best.second - best.first) best = r;
    return {stereo.begin() + static_cast<std::ptrdiff_t>(2 * best.first),
            stereo.begin() + static_cast<std::ptrdiff_t>(2 * best.second)};
}

// A tone as heard in pieces, as a loaded machine's player that runs dry now
// and then plays it: frequency and level pooled over the sounding stretches,
// each past its first 20 ms, where a codec still settles after a gap, and
// left out when what remains is under 20 ms. `frames` is how much was judged.
struct HeardTone {
    std::size_t frames = 0;
    ToneFigures tone;
};

inline HeardTone heard_tone(const std::vector<float>& stereo, double rate) {
    const auto settle = static_cast<std::size_t>(rate / 50);
    detail::ToneSums all;
    for (const auto& [from, to] : sounding_runs(stereo)) {
        if (to - from < 2 * settle) continue;
        const auto s = detail::tone_sums(stereo, from + settle, to);
        all.squares += s.squares;
        all.frames += s.frames;
        all.rises += s.rises;
        all.span += s.span;
    }
    return {all.frames, detail::figures(all, rate)};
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
