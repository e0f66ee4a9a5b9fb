#include "audio/phonesink.hpp"

#include <opus/opus.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace torvi::phonesink {

void SampleRing::push_back(std::span<const float> v) {
    // More than the capacity keeps the newest.
    if (v.size() > buf_.size()) v = v.subspan(v.size() - buf_.size());
    if (size_ + v.size() > buf_.size()) drop_front(size_ + v.size() - buf_.size());
    std::size_t at = (head_ + size_) % buf_.size();
    for (float x : v) {
        buf_[at] = x;
        if (++at == buf_.size()) at = 0;
    }
    size_ += v.size();
}

void SampleRing::drop_front(std::size_t n) {
    n = std::min(n, size_);
    head_ = (head_ + n) % buf_.size();
    size_ -= n;
    if (size_ == 0) head_ = 0;
}

struct OpusSink::State {
    explicit State(const SinkParams& p) : ring(p.ring_capacity), scratch(p.scratch_length, 0.0f) {}
    ~State() {
        if (decoder) opus_decoder_destroy(decoder);
    }
    SampleRing ring;
    std::vector<float> scratch;
    bool have_seq = false;
    std::uint32_t expected_seq = 0;
    OpusDecoder* decoder = nullptr;
    double read_pos = 0;
    std::uint32_t losses = 0;
    std::uint32_t underruns = 0;
    bool buffering = true;
};

namespace {

constexpr int concealed_frame = 480;  // 10 ms per channel
constexpr int max_concealed = 5;
constexpr std::int32_t resync_gap = 51;

std::uint32_t rd32(std::span<const std::uint8_t> d, std::size_t at) {
    return static_cast<std::uint32_t>(d[at]) | static_cast<std::uint32_t>(d[at + 1]) << 8 |
           static_cast<std::uint32_t>(d[at + 2]) << 16 | static_cast<std::uint32_t>(d[at + 3]) << 24;
}

}  // namespace

OpusSink::OpusSink(const SinkParams& params) : params_(params) {}
OpusSink::~OpusSink() = default;

std::expected<std::unique_ptr<OpusSink::State>, std::string> OpusSink::make_state(const SinkParams& params) {
    auto st = std::make_unique<State>(params);
    int err = OPUS_OK;
    st->decoder = opus_decoder_create(48000, params.channels, &err);
    if (!st->decoder || err != OPUS_OK) return std::unexpected("opus: " + std::string(opus_strerror(err)));
    return st;
}

std::expected<std::shared_ptr<OpusSink>, std::string> OpusSink::create(const SinkParams& params) {
    auto st = make_state(params);
    if (!st) return std::unexpected(st.error());
    std::shared_ptr<OpusSink> sink(new OpusSink(params));
    sink->st_ = std::move(*st);
    return sink;
}

std::expected<void, std::string> OpusSink::reset() {
    auto fresh = make_state(params_);
    if (!fresh) return std::unexpected(fresh.error());
    std::unique_ptr<State> old;
    {
        std::lock_guard lk(mu_);
        old = std::exchange(st_, std::move(*fresh));
    }
    return {};
}

void OpusSink::append(State& st, int decoded) {
    if (decoded <= 0) return;
    const auto n = static_cast<std::size_t>(decoded) * static_cast<std::size_t>(params_.channels);
    st.ring.push_back(std::span<const float>(st.scratch.data(), std::min(n, st.scratch.size())));
    st.ring.drop_front(trim_count(st.ring.size(), params_));
}

void OpusSink::push_packet(std::span<const std::uint8_t> d) {
    if (d.size() <= 8) return;
    std::lock_guard lk(mu_);
    State& st = *st_;
    const std::uint32_t seq = rd32(d, 4);
    const auto* payload = d.data() + 8;
    const auto payload_len = static_cast<opus_int32>(d.size() - 8);
    if (st.have_seq) {
        const auto gap = static_cast<std::int32_t>(seq - st.expected_seq);
        if (gap >= resync_gap || gap <= -resync_gap) {
            // A counter that jumped far either way (the phone app restarted
            // counts from 0 again) starts a new run instead of going silent.
            st.have_seq = false;
        } else if (gap < 0) {
            return;  // late or a duplicate
        } else if (gap > 0) {
            const int k = std::min<int>(gap, max_concealed);
            for (int i = 0; i < k - 1; ++i)
                append(st, opus_decode_float(st.decoder, nullptr, 0, st.scratch.data(), concealed_frame, 0));
            append(st, opus_decode_float(st.decoder, payload, payload_len, st.scratch.data(), concealed_frame, 1));
            st.losses += static_cast<std::uint32_t>(gap);
        }
    }
    const int frame_limit = static_cast<int>(st.scratch.size()) / params_.channels;
    append(st, opus_decode_float(st.decoder, payload, payload_len, st.scratch.data(), frame_limit, 0));
    st.have_seq = true;
    st.expected_seq = seq + 1;
}

void OpusSink::render(std::span<float> out, unsigned device_channels, unsigned device_rate) {
    const std::size_t c = device_channels ? device_channels : 1;
    const double step = 48000.0 / (device_rate ? device_rate : 1);
    std::unique_lock lk(mu_);
    State& st = *st_;
    if (st.buffering) {
        if (st.ring.size() < params_.start_threshold) {
            std::fill(out.begin(), out.end(), 0.0f);
            return;
        }
        st.buffering = false;
    }
    const std::size_t src_ch = static_cast<std::size_t>(params_.channels);
    if (out.size() >= c) {
        const std::size_t frames_out = out.size() / c;
        for (std::size_t i = 0; i < frames_out; ++i) {
            const std::size_t p = st.read_pos > 0 ? static_cast<std::size_t>(std::floor(st.read_pos)) : 0;
            const std::size_t have = st.ring.size() / src_ch;
            if (p + 1 >= have) {
                std::fill(out.begin() + static_cast<std::ptrdiff_t>(i * c), out.end(), 0.0f);
                ++st.underruns;
                st.buffering = true;
                st.ring.clear();
                st.read_pos = 0;
                return;
            }
            const auto t = static_cast<float>(st.read_pos - static_cast<double>(p));
            float* frame = out.data() + i * c;
            auto at = [&](std::size_t ch) {
                return st.ring[p * src_ch + ch] * (1 - t) + st.ring[(p + 1) * src_ch + ch] * t;
            };
            if (src_ch == 2) {
                const float l = at(0), r = at(1);
                if (c == 1) {
                    frame[0] = (l + r) * 0.5f;
                } else {
                    frame[0] = l;
                    frame[1] = r;
                    std::fill(frame + 2, frame + c, 0.0f);
                }
            } else {
                std::fill(frame, frame + c, at(0));
            }
            st.read_pos += step;
        }
        // A part frame at the end stays silent.
        std::fill(out.begin() + static_cast<std::ptrdiff_t>(frames_out * c), out.end(), 0.0f);
    } else {
        std::fill(out.begin(), out.end(), 0.0f);
    }
    const auto m = static_cast<std::size_t>(std::floor(st.read_pos));
    st.ring.drop_front(std::min(m * src_ch, st.ring.size()));
    st.read_pos -= static_cast<double>(m);
}

SinkFigures OpusSink::figures() const {
    std::lock_guard lk(mu_);
    return {st_->ring.size(), st_->losses, st_->underruns};
}

std::size_t trim_count(std::size_t queued, const SinkParams& params) {
    if (queued <= params.trim_above) return 0;
    // Stereo drops whole frames so that left stays left.
    const std::size_t whole = params.channels == 2 ? queued & ~std::size_t{1} : queued;
    return whole - params.trim_keep;
}

SinkParams phone_params() {
    SinkParams p;
    p.channels = 2;
    p.ring_capacity = 96'000;
    p.scratch_length = 5'760;
    p.kind = 28;
    p.trim_above = 11'521;
    p.trim_keep = 5'760;
    p.start_threshold = 5'760;
    return p;
}

std::expected<SinkHandle, std::string> create() { return OpusSink::create(phone_params()); }

platform::RenderCallback output_callback(SinkHandle sink, unsigned device_channels, unsigned device_rate) {
    return [sink = std::move(sink), device_channels, device_rate](std::span<std::uint8_t> bytes) {
        // The server's buffers are aligned for any sample type.
        std::span<float> out(reinterpret_cast<float*>(bytes.data()), bytes.size() / sizeof(float));
        sink->render(out, device_channels, device_rate);
        if (const auto rest = bytes.size() % sizeof(float))
            std::memset(bytes.data() + bytes.size() - rest, 0, rest);
    };
}

}  // namespace torvi::phonesink
