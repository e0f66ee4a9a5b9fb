#include "audio/pipeline.hpp"

#include <opus/opus.h>
#include <soxr.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numeric>

namespace torvi::pipeline {

using namespace std::chrono_literals;

namespace {

using Clock = CapturePipeline::Clock;

constexpr float k = 0.70710677f;

std::uint64_t micros(Clock::duration d) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(d).count();
    return us > 0 ? static_cast<std::uint64_t>(us) : 0;
}

void raise_to(std::atomic<std::uint64_t>& a, std::uint64_t v) {
    std::uint64_t cur = a.load(std::memory_order_relaxed);
    while (v > cur && !a.compare_exchange_weak(cur, v, std::memory_order_relaxed)) {
    }
}

void put16(std::vector<std::uint8_t>& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void drop_front(std::vector<float>& v, std::size_t n) {
    n = std::min(n, v.size());
    std::memmove(v.data(), v.data() + n, (v.size() - n) * sizeof(float));
    v.resize(v.size() - n);
}

template <class T>
std::span<const float> to_float(std::span<const std::uint8_t> bytes, float scale, std::vector<float>& out) {
    out.resize(bytes.size() / sizeof(T));
    for (std::size_t i = 0; i < out.size(); ++i) {
        T v;
        std::memcpy(&v, bytes.data() + sizeof(T) * i, sizeof(T));
        out[i] = static_cast<float>(v) * scale;
    }
    return out;
}

std::uint32_t xorshift(std::uint32_t s) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

}  // namespace

// ---- Encoder -----------------------------------------------------------------

PcSoundEncoder& PcSoundEncoder::operator=(PcSoundEncoder&& o) noexcept {
    if (this != &o) {
        if (auto* h = std::get_if<OpusHandle>(&kind_)) opus_encoder_destroy(h->enc);
        kind_ = std::exchange(o.kind_, PcmDither{});
    }
    return *this;
}

PcSoundEncoder::~PcSoundEncoder() {
    if (auto* h = std::get_if<OpusHandle>(&kind_)) opus_encoder_destroy(h->enc);
}

std::int16_t dither_sample(std::uint32_t& state, float value) {
    const std::uint32_t r1 = xorshift(state);
    const std::uint32_t r2 = xorshift(r1);
    state = r2;
    const float v = (static_cast<float>(r1) - static_cast<float>(r2)) * 0x1p-32f + value * 32767.0f;
    // A NaN from a broken source would make the conversion undefined.
    const float r = std::isnan(v) ? 0.0f : std::round(v);
    return static_cast<std::int16_t>(std::clamp(r, -32768.0f, 32767.0f));
}

std::size_t PcSoundEncoder::encode(std::span<const float> block, std::span<std::uint8_t> out) {
    if (auto* d = std::get_if<PcmDither>(&kind_)) {
        if (out.size() < block.size() * 2) return 0;
        std::size_t at = 0;
        for (float v : block) {
            const auto s = static_cast<std::uint16_t>(dither_sample(d->state, v));
            out[at++] = static_cast<std::uint8_t>(s);
            out[at++] = static_cast<std::uint8_t>(s >> 8);
        }
        return at;
    }
    auto& h = std::get<OpusHandle>(kind_);
    const opus_int32 n = opus_encode_float(h.enc, block.data(), static_cast<int>(block.size() / 2), out.data(),
                                           static_cast<opus_int32>(out.size()));
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

std::expected<PcSoundEncoder, std::string> create_encoder(const AudioConfig& cfg) {
    if (cfg.pcm) return PcSoundEncoder(PcmDither{});
    const int app = (cfg.mode & 2) ? OPUS_APPLICATION_RESTRICTED_LOWDELAY : OPUS_APPLICATION_AUDIO;
    int err = OPUS_OK;
    OpusEncoder* enc = opus_encoder_create(48000, 2, app, &err);
    if (!enc || err != OPUS_OK) return std::unexpected(std::string("opus: ") + opus_strerror(err));
    PcSoundEncoder e{OpusHandle{enc}};
    struct Step {
        const char* what;
        int rc;
    };
    const Step steps[] = {
        {"opus bitrate: ", opus_encoder_ctl(enc, OPUS_SET_BITRATE(static_cast<opus_int32>(cfg.bitrate)))},
        {"opus cbr: ", opus_encoder_ctl(enc, OPUS_SET_VBR(0))},
        {"opus complexity: ", opus_encoder_ctl(enc, OPUS_SET_COMPLEXITY(cfg.complexity))},
        {"opus signal: ", opus_encoder_ctl(enc, OPUS_SET_SIGNAL(OPUS_SIGNAL_MUSIC))},
    };
    for (const auto& s : steps)
        if (s.rc != OPUS_OK) return std::unexpected(std::string(s.what) + opus_strerror(s.rc));
    return e;
}

// ---- Down-mix and resampling ---------------------------------------------------

void downmix(std::span<const float> in, unsigned channels, std::vector<float>& out) {
    out.clear();
    if (channels == 0) return;
    const std::size_t frames = in.size() / channels;
    out.resize(frames * 2);
    const float* x = in.data();
    float* o = out.data();
    for (std::size_t f = 0; f < frames; ++f, x += channels, o += 2) {
        float l = 0, r = 0;
        switch (channels) {
            case 1: l = r = x[0]; break;
            case 2: l = x[0], r = x[1]; break;
            case 3:
                l = (x[0] + k * x[2]) * (1 / (1 + k));
                r = (x[1] + k * x[2]) * (1 / (1 + k));
                break;
            case 4:
                l = (x[0] + k * x[2]) * (1 / (1 + k));
                r = (x[1] + k * x[3]) * (1 / (1 + k));
                break;
            case 5:
                l = (x[0] + k * x[2] + k * x[3]) * (1 / (1 + 2 * k));
                r = (x[1] + k * x[2] + k * x[4]) * (1 / (1 + 2 * k));
                break;
            case 6:
            case 7:
                l = (x[0] + k * x[2] + k * x[4]) * (1 / (1 + 2 * k));
                r = (x[1] + k * x[2] + k * x[5]) * (1 / (1 + 2 * k));
                break;
            default:
                l = (x[0] + k * x[2] + k * x[4] + k * x[6]) * 0.32037726f;
                r = (x[1] + k * x[2] + k * x[5] + k * x[7]) * 0.32037726f;
                break;
        }
        o[0] = l;
        o[1] = r;
    }
}

Chunks resampler_chunks(std::uint32_t rate) {
    if (rate == 0) return {};
    const std::uint32_t requested = std::max<std::uint32_t>(rate / 100, 1);
    const std::uint32_t g = std::gcd(rate, out_rate);
    const std::uint32_t period_in = rate / g;
    const std::uint32_t kk = (requested + period_in - 1) / period_in;
    return {kk * period_in, kk * (out_rate / g)};
}

std::expected<ChunkResampler, std::string> ChunkResampler::create(std::uint32_t rate) {
    ChunkResampler r;
    r.chunks_ = resampler_chunks(rate);
    if (r.chunks_.in == 0) return std::unexpected(std::string("soxr: rate 0"));
    // Up to 48 kHz the low-quality linear-phase filter lags by under a
    // millisecond, where the better ones hold back 20 ms. Down to 48 kHz it
    // hands out whole chunks only every other call (10 ms of lag), so the
    // minimum-phase variant (under 3 ms) serves there.
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    const soxr_quality_spec_t q = soxr_quality_spec(SOXR_LQ, rate > out_rate ? SOXR_MINIMUM_PHASE : 0);
    soxr_error_t err = nullptr;
    r.s_ = soxr_create(rate, out_rate, 2, &err, &io, &q, nullptr);
    if (!r.s_ || err) return std::unexpected(std::string("soxr: ") + (err ? err : "?"));
    r.fifo_l_.resize(4 * static_cast<std::size_t>(r.chunks_.out));
    r.fifo_r_.resize(r.fifo_l_.size());
    return r;
}

ChunkResampler::ChunkResampler(ChunkResampler&& o) noexcept
    : s_(std::exchange(o.s_, nullptr)),
      chunks_(o.chunks_),
      fifo_l_(std::move(o.fifo_l_)),
      fifo_r_(std::move(o.fifo_r_)),
      fill_(o.fill_) {}

ChunkResampler::~ChunkResampler() {
    if (s_) soxr_delete(s_);
}

bool ChunkResampler::process(const float* in_l, const float* in_r, float* out_l, float* out_r) {
    const std::size_t cap = fifo_l_.size();
    const float* ins[2] = {in_l, in_r};
    float* outs[2] = {fifo_l_.data() + fill_, fifo_r_.data() + fill_};
    std::size_t used = 0, made = 0;
    if (soxr_process(s_, ins, chunks_.in, &used, outs, cap - fill_, &made))
        return false;
    fill_ += made;
    const std::size_t n = chunks_.out;
    if (fill_ < n) {
        // Short of a whole chunk (the filter's start-up lag): silence in front.
        const std::size_t gap = n - fill_;
        std::memmove(fifo_l_.data() + gap, fifo_l_.data(), fill_ * sizeof(float));
        std::memmove(fifo_r_.data() + gap, fifo_r_.data(), fill_ * sizeof(float));
        std::fill_n(fifo_l_.data(), gap, 0.0f);
        std::fill_n(fifo_r_.data(), gap, 0.0f);
        fill_ = n;
    }
    std::memcpy(out_l, fifo_l_.data(), n * sizeof(float));
    std::memcpy(out_r, fifo_r_.data(), n * sizeof(float));
    fill_ -= n;
    std::memmove(fifo_l_.data(), fifo_l_.data() + n, fill_ * sizeof(float));
    std::memmove(fifo_r_.data(), fifo_r_.data() + n, fill_ * sizeof(float));
    return true;
}

// ---- Freshness --------------------------------------------------------------------

std::size_t Freshness::stale(std::size_t frames, Clock::time_point now) {
    if (rate_ == 0 || frames == 0) return 0;
    frames_ += frames;
    const auto span = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(frames_) / rate_));
    const auto length = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(frames) / rate_));
    // When frame 0 came, judged by this block: later than the origin when
    // the block is late.
    const Clock::time_point judged = now - span;
    if (origin_) {
        *origin_ += (now - last_) / 1000;  // a drift of the device's clock
        // The time blocks kept coming; a pause between them (a stall of
        // the server, or of this thread) is left out.
        active_ += std::min<Clock::duration>(now - last_, std::max<Clock::duration>(2 * length, 20ms));
    }
    last_ = now;
    if (!origin_ || judged < *origin_) origin_ = judged;
    const Clock::duration late = judged - *origin_;  // of the block's newest frame
    if (late <= max_age) {
        check_.reset();
        const auto room = std::chrono::duration<double>(max_age - late).count();
        const auto live = static_cast<std::size_t>(room * rate_) + 1;
        return frames > live ? frames - live : 0;
    }
    // A backlog catches up much faster than the time that passes; a device
    // that dropped what it missed stays as late as it was.
    if (!check_) {
        check_ = {{active_, late}};
    } else if (active_ - check_->first >= max_age) {
        if (check_->second - late < (active_ - check_->first) / 2) {
            origin_ = judged;
            check_.reset();
            return 0;
        }
        check_ = {{active_, late}};
    }
    return frames;
}

// ---- The pipeline ----------------------------------------------------------------

std::expected<std::unique_ptr<CapturePipeline>, std::string> CapturePipeline::create(PipelineSetup s) {
    auto enc = create_encoder(s.config);
    if (!enc) return std::unexpected(enc.error());
    auto p = std::make_unique<CapturePipeline>();
    if (s.rate != out_rate) {
        auto r = ChunkResampler::create(s.rate);
        if (!r) return std::unexpected(r.error());
        p->resampler.emplace(std::move(*r));
        const std::size_t in = p->resampler->chunks().in, out = p->resampler->chunks().out;
        p->queue_l.reserve(in + 8192);
        p->queue_r.reserve(in + 8192);
        p->chunk_l.resize(out);
        p->chunk_r.resize(out);
    }
    p->conversion.reserve(16384);
    p->downmixed.reserve(16384);
    // Room for a block short of full plus a large callback, so that the
    // steady state never grows a buffer.
    p->pending.reserve(std::max<std::size_t>(s.config.frame_units * 960u, 8 * 960) + 16384);
    p->previous.reserve(max_packet);
    p->packet.reserve(max_packet + encoded_capacity);
    p->encoder = std::move(*enc);
    p->counters = std::move(s.counters);
    p->channels = s.channels;
    if (s.live) p->freshness.emplace(s.rate);
    p->config = s.config;
    p->destination = s.destination;
    p->socket = std::move(s.socket);
    p->slot = std::move(s.slot);
    return p;
}

void on_capture_data(CapturePipeline& p, std::span<const std::uint8_t> bytes, platform::SampleFormat format) {
    const auto t0 = Clock::now();
    auto& c = *p.counters;
    if (p.last_callback) {
        const std::uint64_t us = micros(t0 - *p.last_callback);
        c.blocks.fetch_add(1, std::memory_order_relaxed);
        c.interval_sum_us.fetch_add(us, std::memory_order_relaxed);
        raise_to(c.interval_max_us, us);
    }
    p.last_callback = t0;

    std::span<const float> samples;
    switch (format) {
        case platform::SampleFormat::F32:
            samples = std::span(reinterpret_cast<const float*>(bytes.data()), bytes.size() / sizeof(float));
            break;
        case platform::SampleFormat::I16: samples = to_float<std::int16_t>(bytes, 0x1p-15f, p.conversion); break;
        case platform::SampleFormat::I32: samples = to_float<std::int32_t>(bytes, 0x1p-31f, p.conversion); break;
        case platform::SampleFormat::Other: return;
    }
    if (p.freshness && p.channels > 0)
        if (const std::size_t old = p.freshness->stale(samples.size() / p.channels, t0)) {
            samples = samples.subspan(std::min(samples.size(), old * p.channels));
            if (samples.empty()) return;
        }

    if (p.slot) {
        std::unique_lock lk(p.slot->mu, std::try_to_lock);
        if (lk.owns_lock() && p.slot->pending) {
            const AudioConfig cfg = *p.slot->pending;
            p.slot->pending.reset();
            lk.unlock();
            if (auto enc = create_encoder(cfg)) {
                p.encoder = std::move(*enc);
                p.config = cfg;
                p.previous.clear();
                p.packet_counter = 0;
                p.fade = 0.0f;
            }
        }
    }

    downmix(samples, p.channels, p.downmixed);

    if (!p.resampler) {
        p.pending.insert(p.pending.end(), p.downmixed.begin(), p.downmixed.end());
        send_audio_blocks(p);
    } else {
        for (std::size_t i = 0; i + 1 < p.downmixed.size(); i += 2) {
            p.queue_l.push_back(p.downmixed[i]);
            p.queue_r.push_back(p.downmixed[i + 1]);
        }
        const auto [in, out] = p.resampler->chunks();
        while (p.queue_l.size() >= in) {
            if (!p.resampler->process(p.queue_l.data(), p.queue_r.data(), p.chunk_l.data(), p.chunk_r.data())) {
                p.queue_l.clear();
                p.queue_r.clear();
                break;
            }
            drop_front(p.queue_l, in);
            drop_front(p.queue_r, in);
            for (std::size_t i = 0; i < out; ++i) {
                p.pending.push_back(p.chunk_l[i]);
                p.pending.push_back(p.chunk_r[i]);
            }
            send_audio_blocks(p);
        }
    }

    raise_to(c.process_max_us, micros(Clock::now() - t0));
}

void send_audio_blocks(CapturePipeline& p) {
    const std::size_t block = static_cast<std::size_t>(p.config.frame_units) * 240;
    if (block == 0) return;
    auto& c = *p.counters;
    std::size_t at = 0;
    while (p.pending.size() - at >= block) {
        const float target = stream_muted.load(std::memory_order_relaxed) ? 0.0f
                                                                           : stream_gain.load(std::memory_order_relaxed);
        float* v = p.pending.data() + at;
        for (std::size_t i = 0; i < block; ++i) {
            if (p.gain != target) {
                const float diff = target - p.gain;
                if (std::fabs(diff) <= gain_step)
                    p.gain = target;
                else
                    p.gain += diff > 0 ? gain_step : -gain_step;
            }
            float x = v[i] * p.gain;
            if (p.fade < 1.0f) {
                x *= p.fade;
                p.fade = std::min(1.0f, p.fade + fade_step);
            }
            v[i] = std::clamp(x, -1.0f, 1.0f);
        }
        const std::size_t n = p.encoder.encode(std::span<const float>(v, block), p.encoded);
        at += block;
        if (n == 0) continue;

        auto& b = p.packet;
        b.clear();
        b.push_back(protocol::header_letter_0);
        b.push_back(protocol::header_letter_1);
        b.push_back(protocol::protocol_version);
        b.push_back(static_cast<std::uint8_t>(protocol::PacketType::PcSoundFrame));
        put16(b, p.config.tag);
        b.push_back(p.config.pcm ? 1 : 0);
        b.push_back(p.config.frame_units);
        put32(b, p.packet_counter);
        const bool with_previous = !p.previous.empty() && n + p.previous.size() + 17 <= max_packet;
        b.push_back(with_previous ? 1 : 0);
        put16(b, static_cast<std::uint16_t>(n));
        b.insert(b.end(), p.encoded.begin(), p.encoded.begin() + static_cast<std::ptrdiff_t>(n));
        if (with_previous) {
            put16(b, static_cast<std::uint16_t>(p.previous.size()));
            b.insert(b.end(), p.previous.begin(), p.previous.end());
        }
        if (!p.socket.send_to(b, p.destination)) c.frames_failed.fetch_add(1, std::memory_order_relaxed);
        c.frames_sent.fetch_add(1, std::memory_order_relaxed);
        c.bytes_sent.fetch_add(b.size(), std::memory_order_relaxed);
        ++p.packet_counter;
        p.previous.clear();
        if (p.config.mode & 1) p.previous.assign(p.encoded.begin(), p.encoded.begin() + static_cast<std::ptrdiff_t>(n));
    }
    if (at) drop_front(p.pending, at);
}

}  // namespace torvi::pipeline
