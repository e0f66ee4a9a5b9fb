// The PC-sound pipeline: every captured buffer becomes PC-sound datagrams for
// the phone inside the capture callback, with no queue in between.
#pragma once

#include "link/protocol.hpp"
#include "platform/sockaddr.hpp"
#include "platform/sound.hpp"
#include "platform/udp.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

struct OpusEncoder;
struct soxr;

namespace torvi::pipeline {

using protocol::AudioConfig;
using protocol::PcSoundCounters;

// Written by the mixer, read once per block; the gain is (volume/100)².
inline std::atomic<float> stream_gain{1.0f};
inline std::atomic<bool> stream_muted{false};

// New settings from the core; the callback only try-locks it.
struct ConfigSlot {
    std::mutex mu;
    std::optional<AudioConfig> pending;
};

inline constexpr std::uint32_t out_rate = 48000;
inline constexpr std::size_t max_packet = 1400;
inline constexpr std::size_t encoded_capacity = 4096;
inline constexpr float gain_step = 1.0f / 960.0f;
inline constexpr float fade_step = 1.0f / 480.0f;

// ---- Encoder -----------------------------------------------------------------

struct OpusHandle {
    OpusEncoder* enc = nullptr;
};
struct PcmDither {
    std::uint32_t state = 0x12345678;
};

class PcSoundEncoder {
public:
    explicit PcSoundEncoder(PcmDither d) : kind_(d) {}
    explicit PcSoundEncoder(OpusHandle h) : kind_(h) {}
    PcSoundEncoder(PcSoundEncoder&& o) noexcept : kind_(std::exchange(o.kind_, PcmDither{})) {}
    PcSoundEncoder& operator=(PcSoundEncoder&& o) noexcept;
    PcSoundEncoder(const PcSoundEncoder&) = delete;
    PcSoundEncoder& operator=(const PcSoundEncoder&) = delete;
    ~PcSoundEncoder();

    bool is_pcm() const { return std::holds_alternative<PcmDither>(kind_); }
    // One block of frames × 2 values; returns the encoded length (0 on error).
    std::size_t encode(std::span<const float> block, std::span<std::uint8_t> out);

private:
    std::variant<PcmDither, OpusHandle> kind_;
};

std::expected<PcSoundEncoder, std::string> create_encoder(const AudioConfig& cfg);

// One value of the TPDF-dithered PCM16 encoding; advances the generator.
std::int16_t dither_sample(std::uint32_t& state, float value);

// ---- Down-mix and resampling ---------------------------------------------------

// Whole frames of `channels` interleaved values into stereo pairs (replaces `out`).
void downmix(std::span<const float> in, unsigned channels, std::vector<float>& out);

struct Chunks {
    std::uint32_t in = 0;
    std::uint32_t out = 0;
};
// Frames per channel of one conversion from `rate` to 48 kHz: about 10 ms,
// rounded up to whole periods of the two rates.
Chunks resampler_chunks(std::uint32_t rate);

// Stereo to 48 kHz in fixed chunks: each call takes exactly `chunks().in`
// frames per channel and gives exactly `chunks().out`. The filter's own lag
// is primed with silence on the first calls.
class ChunkResampler {
public:
    static std::expected<ChunkResampler, std::string> create(std::uint32_t rate);
    ChunkResampler(ChunkResampler&& o) noexcept;
    ChunkResampler& operator=(ChunkResampler&&) = delete;
    ~ChunkResampler();

    Chunks chunks() const { return chunks_; }
    // False on a converter error (the output is then undefined).
    bool process(const float* in_l, const float* in_r, float* out_l, float* out_r);

private:
    ChunkResampler() = default;
    soxr* s_ = nullptr;
    Chunks chunks_{};
    std::vector<float> fifo_l_, fifo_r_;
    std::size_t fill_ = 0;
};

// ---- The pipeline ----------------------------------------------------------------

// Which frames of the capture are still live. After a stall of the sound
// server its backlog comes all at once, and the phone should hear now, not
// what it missed: a frame is dated by its place in the stream, counted from
// the earliest arrival seen, and one older than `max_age` is skipped. The
// device's clock may drift from this one (followed up to 0.1 %), and a
// device that lost what it missed delivers late but at its own pace (taken
// as live again once it stops catching up while blocks keep coming).
class Freshness {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto max_age = std::chrono::milliseconds(200);

    explicit Freshness(std::uint32_t rate) : rate_(rate) {}
    // How many of the `frames` that arrived at `now`, oldest first, are stale.
    std::size_t stale(std::size_t frames, Clock::time_point now);

private:
    std::uint32_t rate_;
    std::uint64_t frames_ = 0;                  // the stream so far
    std::optional<Clock::time_point> origin_;   // when frame 0 came, had nothing been late
    Clock::time_point last_{};
    Clock::duration active_{};  // how long blocks have kept coming, pauses left out
    // While frames are stale: when (in active_) the lateness was last
    // checked, and what it was.
    std::optional<std::pair<Clock::duration, Clock::duration>> check_;
};

struct PipelineSetup {
    AudioConfig config;
    unsigned channels = 2;
    std::uint32_t rate = out_rate;
    platform::SockAddr destination;
    platform::UdpSocket socket;
    std::shared_ptr<PcSoundCounters> counters;
    std::shared_ptr<ConfigSlot> slot;
    // Fed as the sound is captured (not faster, as a test may): skips the
    // stale part of a backlog.
    bool live = false;
};

struct CapturePipeline {
    using Clock = std::chrono::steady_clock;

    // Fails when the encoder or the resampler cannot be made.
    static std::expected<std::unique_ptr<CapturePipeline>, std::string> create(PipelineSetup setup);

    std::vector<float> conversion;
    std::vector<float> downmixed;
    std::vector<float> pending;
    std::array<std::uint8_t, encoded_capacity> encoded{};
    std::vector<std::uint8_t> previous;
    std::vector<std::uint8_t> packet;
    std::optional<ChunkResampler> resampler;
    std::vector<float> queue_l, queue_r;         // input frames waiting for a whole chunk
    std::vector<float> chunk_l, chunk_r;         // one chunk's output
    PcSoundEncoder encoder{PcmDither{}};
    std::shared_ptr<PcSoundCounters> counters;
    unsigned channels = 2;
    AudioConfig config;
    std::uint32_t packet_counter = 0;
    float fade = 0.0f;
    float gain = 1.0f;
    std::optional<Clock::time_point> last_callback;
    std::optional<Freshness> freshness;
    platform::SockAddr destination;
    platform::UdpSocket socket;
    std::shared_ptr<ConfigSlot> slot;
};

void on_capture_data(CapturePipeline& p, std::span<const std::uint8_t> bytes, platform::SampleFormat format);
void send_audio_blocks(CapturePipeline& p);

}  // namespace torvi::pipeline
