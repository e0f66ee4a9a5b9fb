#include "video/video.hpp"

#include "base/i18n.hpp"

#include <wels/codec_api.h>

#include <cstring>

namespace torvi::video {

struct Decoder::Impl {
    ISVCDecoder* dec = nullptr;
    ~Impl() {
        if (!dec) return;
        dec->Uninitialize();
        WelsDestroyDecoder(dec);
    }
};

Decoder::Decoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Decoder::Decoder(Decoder&& o) noexcept = default;
Decoder& Decoder::operator=(Decoder&& o) noexcept = default;
Decoder::~Decoder() = default;

std::expected<Decoder, std::string> create_decoder() {
    auto impl = std::make_unique<Decoder::Impl>();
    if (const long rc = WelsCreateDecoder(&impl->dec); rc != 0 || !impl->dec) {
        impl->dec = nullptr;
        return std::unexpected(i18n::fill("decoder: {}", "WelsCreateDecoder " + std::to_string(rc)));
    }
    SDecodingParam param;
    std::memset(&param, 0, sizeof param);
    if (const long rc = impl->dec->Initialize(&param); rc != 0) {
        WelsDestroyDecoder(impl->dec);
        impl->dec = nullptr;
        return std::unexpected(i18n::fill("decoder: {}", "Initialize " + std::to_string(rc)));
    }
    int quiet = WELS_LOG_QUIET;
    int threads = 0;
    int concealment = ERROR_CON_DISABLE;
    impl->dec->SetOption(DECODER_OPTION_TRACE_LEVEL, &quiet);
    impl->dec->SetOption(DECODER_OPTION_NUM_OF_THREADS, &threads);
    impl->dec->SetOption(DECODER_OPTION_ERROR_CON_IDC, &concealment);
    return Decoder(std::move(impl));
}

std::expected<std::optional<Picture>, int> Decoder::decode(ByteView au) {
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
