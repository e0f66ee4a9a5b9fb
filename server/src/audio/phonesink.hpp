// The receive side of one Opus stream from the phone: decoding with loss
// concealment into a short queue on the receiving thread, and the render side
// that plays the queue at the device's rate on the sound server's thread.
// This module holds the shared sink and the phone-sound instance.
#pragma once

#include "platform/sound.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

struct OpusDecoder;

namespace torvi::phonesink {

struct SinkParams {
    int channels = 2;
    std::size_t ring_capacity = 0;   // samples
    std::size_t scratch_length = 0;  // samples
    std::uint8_t kind = 0;           // datagram byte 3
    std::size_t trim_above = 0;      // samples
    std::size_t trim_keep = 0;       // samples left after a trim (plus one stereo half-frame)
    std::size_t start_threshold = 0; // samples
};

struct SinkFigures {
    std::size_t queued = 0;  // samples
    std::uint32_t losses = 0;
    std::uint32_t underruns = 0;
};

// A fixed-size first-in first-out queue of samples; never allocates after creation.
class SampleRing {
public:
    explicit SampleRing(std::size_t capacity) : buf_(capacity ? capacity : 1) {}
    std::size_t size() const { return size_; }
    float operator[](std::size_t i) const { return buf_[(head_ + i) % buf_.size()]; }
    void push_back(std::span<const float> v);
    void drop_front(std::size_t n);
    void clear() { head_ = size_ = 0; }

private:
    std::vector<float> buf_;
    std::size_t head_ = 0, size_ = 0;
};

class OpusSink {
public:
    static std::expected<std::shared_ptr<OpusSink>, std::string> create(const SinkParams& params);
    ~OpusSink();
    OpusSink(const OpusSink&) = delete;
    OpusSink& operator=(const OpusSink&) = delete;

    // A new decoder, empty queue and counters at zero; a running render
    // callback continues on the new contents. On error the sink is unchanged.
    std::expected<void, std::string> reset();

    // A whole datagram longer than 8 bytes of the sink's kind.
    void push_packet(std::span<const std::uint8_t> datagram);

    // Fills `out` (interleaved, `device_channels` wide) at `device_rate`.
    void render(std::span<float> out, unsigned device_channels, unsigned device_rate);

    SinkFigures figures() const;
    const SinkParams& params() const { return params_; }

private:
    struct State;
    explicit OpusSink(const SinkParams& params);
    static std::expected<std::unique_ptr<State>, std::string> make_state(const SinkParams& params);
    void append(State& st, int decoded);

    SinkParams params_;
    mutable std::mutex mu_;
    std::unique_ptr<State> st_;
};

using SinkHandle = std::shared_ptr<OpusSink>;

// How many of the oldest samples a queue of `queued` samples drops.
std::size_t trim_count(std::size_t queued, const SinkParams& params);

// The phone's sound: stereo, kind 28.
SinkParams phone_params();
std::expected<SinkHandle, std::string> create();

// The render callback for a float32 playback stream; keeps the sink alive.
platform::RenderCallback output_callback(SinkHandle sink, unsigned device_channels, unsigned device_rate);

}  // namespace torvi::phonesink
