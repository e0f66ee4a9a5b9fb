// The phone's side of an Opus stream: 10 ms packets of a tone with in-band
// FEC, wrapped in datagrams of a given kind, and a recorder of what a source
// of the test's sound server carries.
#pragma once

#include "platform/sound.hpp"

#include <opus/opus.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace torvi::testing {

class OpusTone {
public:
    // By default the second channel carries the tone inverted, so that a
    // down-mix shows.
    explicit OpusTone(int channels, double hz = 1000, bool invert_second = true)
        : channels_(channels), hz_(hz), invert_(invert_second) {
        int err = 0;
        enc_ = opus_encoder_create(48000, channels, OPUS_APPLICATION_AUDIO, &err);
        opus_encoder_ctl(enc_, OPUS_SET_INBAND_FEC(1));
        opus_encoder_ctl(enc_, OPUS_SET_PACKET_LOSS_PERC(20));
        opus_encoder_ctl(enc_, OPUS_SET_BITRATE(64000));
    }
    ~OpusTone() { opus_encoder_destroy(enc_); }
    OpusTone(const OpusTone&) = delete;
    OpusTone& operator=(const OpusTone&) = delete;

    std::vector<std::uint8_t> datagram(std::uint8_t kind, std::uint32_t seq) {
        std::vector<float> pcm(480 * static_cast<std::size_t>(channels_));
        for (std::size_t i = 0; i < 480; ++i, ++t_) {
            const auto x = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * hz_ * static_cast<double>(t_) / 48000));
            for (int c = 0; c < channels_; ++c) pcm[i * static_cast<std::size_t>(channels_) + static_cast<std::size_t>(c)] = c == 1 && invert_ ? -x : x;
        }
        std::vector<std::uint8_t> d{'K', 'Q', 9, kind, static_cast<std::uint8_t>(seq), static_cast<std::uint8_t>(seq >> 8),
                                    static_cast<std::uint8_t>(seq >> 16), static_cast<std::uint8_t>(seq >> 24)};
        std::uint8_t buf[1500];
        const int n = opus_encode_float(enc_, pcm.data(), 480, buf, sizeof buf);
        if (n > 0) d.insert(d.end(), buf, buf + n);
        return d;
    }

private:
    OpusEncoder* enc_ = nullptr;
    int channels_;
    double hz_;
    bool invert_;
    std::size_t t_ = 0;
};

// Float samples of one source at 48 kHz, as long as it lives.
// Whether the process's sound host answers from a daemon that has `sink`,
// waited for: after an earlier test's daemon went, the host reattaches at its
// next try, which for a second after a failure is not at once.
inline bool host_reaches(const std::string& sink, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!platform::sound_host()->sink(sink, platform::sound_deadline(std::chrono::milliseconds(500)))) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

class SourceRecorder {
public:
    bool start(const std::string& source, std::uint16_t channels) {
        channels_ = channels;
        platform::StreamParams p;
        p.device = source;
        p.name = "test recorder";
        p.rate = 48000;
        p.channels = channels;
        p.latency = std::chrono::microseconds(5000);
        auto data = data_;
        const std::size_t channels_n = channels;
        auto s = platform::sound_host()->record(
            p,
            [data, channels = channels_n](std::span<const std::uint8_t> b, platform::SampleFormat) {
                std::lock_guard lk(data->mu);
                const auto* f = reinterpret_cast<const float*>(b.data());
                const std::size_t n = b.size() / sizeof(float);
                if (!data->first_sound)
                    for (std::size_t i = 0; i < n; ++i)
                        if (std::abs(f[i]) > 0.05f) {
                            // When the fragment's first sample was recorded.
                            data->first_sound = std::chrono::steady_clock::now() -
                                                std::chrono::microseconds((n - i) / channels * 1'000'000 / 48'000);
                            break;
                        }
                data->samples.insert(data->samples.end(), f, f + n);
            },
            [] {}, platform::sound_deadline());
        if (!s) return false;
        stream_ = std::move(*s);
        return true;
    }
    // Interleaved stereo (mono doubled), for analyse_tone.
    std::vector<float> stereo() const {
        std::lock_guard lk(data_->mu);
        if (channels_ == 2) return data_->samples;
        std::vector<float> out;
        for (float x : data_->samples) out.insert(out.end(), {x, x});
        return out;
    }
    void stop() { stream_.reset(); }
    // Samples (of every channel) recorded so far.
    std::size_t samples() const {
        std::lock_guard lk(data_->mu);
        return data_->samples.size();
    }
    // When the first sound above the noise was recorded.
    std::optional<std::chrono::steady_clock::time_point> first_sound() const {
        std::lock_guard lk(data_->mu);
        return data_->first_sound;
    }

private:
    struct Data {
        std::mutex mu;
        std::vector<float> samples;
        std::optional<std::chrono::steady_clock::time_point> first_sound;
    };
    std::shared_ptr<Data> data_ = std::make_shared<Data>();
    std::unique_ptr<platform::SoundStream> stream_;
    std::uint16_t channels_ = 2;
};

// The part of a recording after its leading silence.
inline std::vector<float> after_silence(const std::vector<float>& stereo, float level = 0.05f) {
    std::size_t i = 0;
    while (i < stereo.size() && std::abs(stereo[i]) < level) ++i;
    i &= ~std::size_t{1};
    return {stereo.begin() + static_cast<std::ptrdiff_t>(i), stereo.end()};
}

}  // namespace torvi::testing
