#include "video/video.hpp"

#include "base/i18n.hpp"

#include <wels/codec_api.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace torvi::video {

struct Decoder::Impl {
    ISVCDecoder* dec = nullptr;
    // The last sequence parameter set given to this decoder, as sent.
    std::vector<std::uint8_t> sps;
    ~Impl() { close(); }
    void close() {
        if (!dec) return;
        dec->Uninitialize();
        WelsDestroyDecoder(dec);
        dec = nullptr;
    }
    // "decoder: {}" with the library's description when it cannot be made.
    std::optional<std::string> open() {
        if (const long rc = WelsCreateDecoder(&dec); rc != 0 || !dec) {
            dec = nullptr;
            return i18n::fill("decoder: {}", "WelsCreateDecoder " + std::to_string(rc));
        }
        SDecodingParam param;
        std::memset(&param, 0, sizeof param);
        if (const long rc = dec->Initialize(&param); rc != 0) {
            WelsDestroyDecoder(dec);
            dec = nullptr;
            return i18n::fill("decoder: {}", "Initialize " + std::to_string(rc));
        }
        int quiet = WELS_LOG_QUIET;
        int threads = 0;
        int concealment = ERROR_CON_DISABLE;
        dec->SetOption(DECODER_OPTION_TRACE_LEVEL, &quiet);
        dec->SetOption(DECODER_OPTION_NUM_OF_THREADS, &threads);
        dec->SetOption(DECODER_OPTION_ERROR_CON_IDC, &concealment);
        return std::nullopt;
    }
};

Decoder::Decoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Decoder::Decoder(Decoder&& o) noexcept = default;
Decoder& Decoder::operator=(Decoder&& o) noexcept = default;
Decoder::~Decoder() = default;

std::expected<Decoder, std::string> create_decoder() {
    auto impl = std::make_unique<Decoder::Impl>();
    if (auto failed = impl->open()) return std::unexpected(std::move(*failed));
    return Decoder(std::move(impl));
}

namespace {

// The bits of a NAL unit's payload, emulation-prevention bytes left out.
class Bits {
public:
    explicit Bits(ByteView nal) {
        // Scaling lists and order cycles can push the picture fields far in:
        // the whole unit is read.
        rbsp_.reserve(nal.size());
        int zeros = 0;
        for (std::size_t i = 0; i < nal.size(); ++i) {
            if (zeros >= 2 && nal[i] == 3) {
                zeros = 0;
                continue;
            }
            zeros = nal[i] == 0 ? zeros + 1 : 0;
            rbsp_.push_back(nal[i]);
        }
    }
    std::optional<std::uint32_t> bit() {
        if (at_ >= rbsp_.size() * 8) return std::nullopt;
        const std::uint32_t b = (rbsp_[at_ / 8] >> (7 - at_ % 8)) & 1;
        ++at_;
        return b;
    }
    std::optional<std::uint32_t> bits(int n) {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            const auto b = bit();
            if (!b) return std::nullopt;
            v = v << 1 | *b;
        }
        return v;
    }
    // Exp-Golomb, unsigned; none past the end or beyond 32 bits.
    std::optional<std::uint32_t> ue() {
        int zeros = 0;
        for (;;) {
            const auto b = bit();
            if (!b) return std::nullopt;
            if (*b) break;
            if (++zeros > 31) return std::nullopt;
        }
        const auto rest = bits(zeros);
        if (!rest) return std::nullopt;
        return static_cast<std::uint32_t>((std::uint64_t{1} << zeros) - 1 + *rest);
    }
    std::optional<std::int32_t> se() {
        const auto k = ue();
        if (!k) return std::nullopt;
        return *k % 2 ? static_cast<std::int32_t>((*k + 1) / 2) : -static_cast<std::int32_t>(*k / 2);
    }

private:
    std::vector<std::uint8_t> rbsp_;
    std::size_t at_ = 0;
};

bool skip_scaling_list(Bits& b, int size) {
    std::int32_t last = 8, next = 8;
    for (int j = 0; j < size; ++j) {
        if (next != 0) {
            const auto delta = b.se();
            // A step outside the standard's range makes the list unreadable.
            if (!delta || *delta < -128 || *delta > 127) return false;
            next = (last + *delta + 256) % 256;
        }
        last = next == 0 ? last : next;
    }
    return true;
}

// None when the SPS cannot be read this far; else whether it fits.
std::optional<bool> sps_fits(ByteView nal) {
    Bits b(nal.subspan(1));
    const auto profile = b.bits(8);
    if (!profile || !b.bits(16) || !b.ue()) return std::nullopt;
    switch (*profile) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 138: case 139:
    case 134: case 135: {
        const auto chroma = b.ue();
        if (!chroma) return std::nullopt;
        if (*chroma == 3 && !b.bit()) return std::nullopt;
        if (!b.ue() || !b.ue() || !b.bit()) return std::nullopt;
        const auto matrices = b.bit();
        if (!matrices) return std::nullopt;
        if (*matrices) {
            for (int i = 0; i < (*chroma == 3 ? 12 : 8); ++i) {
                const auto present = b.bit();
                if (!present) return std::nullopt;
                if (*present && !skip_scaling_list(b, i < 6 ? 16 : 64)) return std::nullopt;
            }
        }
        break;
    }
    default: break;
    }
    if (!b.ue()) return std::nullopt;  // log2 of the largest frame number
    const auto poc = b.ue();
    if (!poc) return std::nullopt;
    if (*poc == 0) {
        if (!b.ue()) return std::nullopt;
    } else if (*poc == 1) {
        if (!b.bit() || !b.se() || !b.se()) return std::nullopt;
        const auto cycle = b.ue();
        if (!cycle || *cycle > 255) return std::nullopt;
        for (std::uint32_t i = 0; i < *cycle; ++i)
            if (!b.se()) return std::nullopt;
    }
    const auto refs = b.ue();
    if (!refs || !b.bit()) return std::nullopt;
    const auto w = b.ue(), h = b.ue(), frames_only = b.bit();
    if (!w || !h || !frames_only) return std::nullopt;
    constexpr std::uint64_t max_side_mbs = 4096 / 16;
    const std::uint64_t width = std::uint64_t{*w} + 1, height = (std::uint64_t{*h} + 1) * (*frames_only ? 1 : 2);
    const std::uint64_t frame = width * height;
    return width <= max_side_mbs && height <= max_side_mbs && frame <= max_frame_mbs &&
           frame * std::max<std::uint64_t>(*refs, 1) <= max_dpb_mbs;
}

// The sequence parameter sets of the access unit: the NAL units of type 7
// between start codes (00 00 01, or 00 00 00 01).
std::vector<ByteView> sequence_sets(ByteView au) {
    std::vector<ByteView> out;
    const auto next_start = [&](std::size_t from) {
        for (std::size_t k = from; k + 2 < au.size(); ++k)
            if (au[k] == 0 && au[k + 1] == 0 && au[k + 2] == 1) return k;
        return au.size();
    };
    std::size_t i = next_start(0);
    while (i < au.size()) {
        const std::size_t begin = i + 3;
        std::size_t end = next_start(begin);
        const std::size_t next = end;
        while (end > begin && au[end - 1] == 0) --end;
        if (end > begin && (au[begin] & 0x1F) == 7) out.push_back(au.subspan(begin, end - begin));
        i = next;
    }
    return out;
}

bool sets_fit(const std::vector<ByteView>& sets) {
    // One the filter cannot read as far as its size is not the decoder's to try.
    return std::ranges::all_of(sets, [](ByteView sps) { return sps_fits(sps).value_or(false); });
}

}  // namespace

bool sequence_fits(ByteView au) { return sets_fit(sequence_sets(au)); }

std::expected<std::optional<Picture>, int> Decoder::decode(ByteView au) {
    const auto sets = sequence_sets(au);
    if (!sets_fit(sets)) return std::unexpected(picture_too_large);
    // The library can crash on slices that follow a change of sequence
    // within one decoder: a new sequence starts on a fresh one, as nothing
    // of the old one serves it.
    if (!sets.empty() && !std::ranges::equal(sets.back(), impl_->sps)) {
        if (!impl_->sps.empty()) impl_->close();
        impl_->sps.assign(sets.back().begin(), sets.back().end());
    }
    if (!impl_->dec && impl_->open()) return std::unexpected(dsInitialOptExpected);
    ISVCDecoder* dec = impl_->dec;
    unsigned char* planes[3] = {};
    SBufferInfo info;
    std::memset(&info, 0, sizeof info);
    const int status = dec->DecodeFrameNoDelay(au.data(), static_cast<int>(au.size()), planes, &info);
    if (status != 0) return std::unexpected(status);
    if (info.iBufferStatus != 1) {
        int remaining = 0;
        dec->GetOption(DECODER_OPTION_NUM_OF_FRAMES_REMAINING_IN_BUFFER, &remaining);
        if (remaining <= 0) return std::optional<Picture>();
        std::memset(&info, 0, sizeof info);
        dec->FlushFrame(planes, &info);
        if (info.iBufferStatus != 1) return std::optional<Picture>();
    }
    const auto& sb = info.UsrData.sSystemBuffer;
    Picture p;
    p.width = sb.iWidth;
    p.height = sb.iHeight;
    p.y = planes[0];
    p.u = planes[1];
    p.v = planes[2];
    p.y_stride = sb.iStride[0];
    p.c_stride = sb.iStride[1];
    if (!p.y || !p.u || !p.v || p.width <= 0 || p.height <= 0) return std::optional<Picture>();
    return p;
}

}  // namespace torvi::video
