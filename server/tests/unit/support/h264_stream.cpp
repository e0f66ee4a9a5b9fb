#include "support/h264_stream.hpp"

#include <wels/codec_api.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace torvi::test {

struct H264Encoder::Enc {
    ISVCEncoder* e = nullptr;
};

H264Encoder::H264Encoder(int width, int height, int bitrate, float fps) : w_(width), h_(height) {
    ISVCEncoder* e = nullptr;
    if (WelsCreateSVCEncoder(&e) != 0 || !e) return;
    SEncParamExt p;
    e->GetDefaultParams(&p);
    p.iUsageType = CAMERA_VIDEO_REAL_TIME;
    p.iPicWidth = width;
    p.iPicHeight = height;
    p.iTargetBitrate = bitrate;
    p.iMaxBitrate = UNSPECIFIED_BIT_RATE;
    p.iRCMode = RC_BITRATE_MODE;
    p.fMaxFrameRate = fps;
    p.bEnableFrameSkip = false;
    p.uiIntraPeriod = 0;
    p.iMultipleThreadIdc = 1;
    p.iSpatialLayerNum = 1;
    p.eSpsPpsIdStrategy = CONSTANT_ID;  // as the phone's encoder: one SPS for the whole stream
    p.sSpatialLayers[0].iVideoWidth = width;
    p.sSpatialLayers[0].iVideoHeight = height;
    p.sSpatialLayers[0].fFrameRate = fps;
    p.sSpatialLayers[0].iSpatialBitrate = bitrate;
    p.sSpatialLayers[0].iMaxSpatialBitrate = UNSPECIFIED_BIT_RATE;
    p.sSpatialLayers[0].sSliceArgument.uiSliceMode = SM_SINGLE_SLICE;
    int quiet = WELS_LOG_QUIET;
    e->SetOption(ENCODER_OPTION_TRACE_LEVEL, &quiet);
    if (e->InitializeExt(&p) != 0) {
        WelsDestroySVCEncoder(e);
        return;
    }
    int format = videoFormatI420;
    e->SetOption(ENCODER_OPTION_DATAFORMAT, &format);
    enc_ = new Enc{e};
}

H264Encoder::~H264Encoder() {
    if (!enc_) return;
    enc_->e->Uninitialize();
    WelsDestroySVCEncoder(enc_->e);
    delete enc_;
}

EncodedFrame H264Encoder::encode(int t, bool key) {
    std::vector<std::uint8_t> i420;
    fill_test_picture(i420, w_, h_, t);
    return encode_i420(std::move(i420), t, key);
}

std::vector<std::uint8_t> flat_i420(int w, int h, std::uint8_t y, std::uint8_t u, std::uint8_t v) {
    const std::size_t luma = static_cast<std::size_t>(w) * h;
    const std::size_t chroma = static_cast<std::size_t>((w + 1) / 2) * ((h + 1) / 2);
    std::vector<std::uint8_t> p(luma + 2 * chroma, y);
    std::fill(p.begin() + static_cast<std::ptrdiff_t>(luma), p.begin() + static_cast<std::ptrdiff_t>(luma + chroma), u);
    std::fill(p.begin() + static_cast<std::ptrdiff_t>(luma + chroma), p.end(), v);
    return p;
}

EncodedFrame H264Encoder::encode_i420(std::vector<std::uint8_t> i420, int t, bool key) {
    EncodedFrame f;
    if (!enc_) return f;
    f.i420 = std::move(i420);
    SSourcePicture pic;
    std::memset(&pic, 0, sizeof pic);
    pic.iColorFormat = videoFormatI420;
    pic.iPicWidth = w_;
    pic.iPicHeight = h_;
    pic.iStride[0] = w_;
    pic.iStride[1] = pic.iStride[2] = (w_ + 1) / 2;
    pic.pData[0] = f.i420.data();
    pic.pData[1] = pic.pData[0] + static_cast<std::size_t>(w_) * h_;
    pic.pData[2] = pic.pData[1] + static_cast<std::size_t>((w_ + 1) / 2) * ((h_ + 1) / 2);
    pic.uiTimeStamp = t * 33;
    if (key) enc_->e->ForceIntraFrame(true);
    SFrameBSInfo info;
    std::memset(&info, 0, sizeof info);
    if (enc_->e->EncodeFrame(&pic, &info) != cmResultSuccess) return f;
    for (int l = 0; l < info.iLayerNum; ++l) {
        const SLayerBSInfo& layer = info.sLayerInfo[l];
        int size = 0;
        for (int n = 0; n < layer.iNalCount; ++n) size += layer.pNalLengthInByte[n];
        f.au.insert(f.au.end(), layer.pBsBuf, layer.pBsBuf + size);
    }
    f.key = info.eFrameType == videoFrameTypeIDR;
    return f;
}

std::vector<EncodedFrame> encode_stream(int width, int height, int count, std::span<const int> keys) {
    H264Encoder enc(width, height);
    std::vector<EncodedFrame> out;
    if (!enc) return out;
    for (int t = 0; t < count; ++t)
        out.push_back(enc.encode(t, t == 0 || std::find(keys.begin(), keys.end(), t) != keys.end()));
    return out;
}

void fill_test_picture(std::vector<std::uint8_t>& i420, int w, int h, int t) {
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    i420.resize(static_cast<std::size_t>(w) * h + 2 * static_cast<std::size_t>(cw) * ch);
    std::uint8_t* y = i420.data();
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x) {
            // A soft diagonal gradient with a moving checkered band over it.
            const int base = 40 + (x + r + 4 * t) % 160;
            const bool band = ((x + 6 * t) / 48 + r / 48) % 2 == 0 && (r / 96) % 2 == 0;
            y[static_cast<std::size_t>(r) * w + x] = static_cast<std::uint8_t>(band ? 235 - base / 4 : base);
        }
    std::uint8_t* u = y + static_cast<std::size_t>(w) * h;
    std::uint8_t* v = u + static_cast<std::size_t>(cw) * ch;
    for (int r = 0; r < ch; ++r)
        for (int x = 0; x < cw; ++x) {
            u[static_cast<std::size_t>(r) * cw + x] = static_cast<std::uint8_t>(96 + (x * 64 / cw));
            v[static_cast<std::size_t>(r) * cw + x] = static_cast<std::uint8_t>(160 - ((r + t) % ch) * 64 / ch);
        }
}

double psnr(const std::uint8_t* a, int as, const std::uint8_t* b, int bs, int w, int h) {
    double se = 0;
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x) {
            const double d = static_cast<double>(a[static_cast<std::size_t>(r) * as + x]) -
                             static_cast<double>(b[static_cast<std::size_t>(r) * bs + x]);
            se += d * d;
        }
    const double mse = se / (static_cast<double>(w) * h);
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

std::vector<std::vector<std::uint8_t>> fragment(std::uint32_t id, std::span<const std::uint8_t> au, bool key,
                                                std::size_t max_payload) {
    const std::size_t count = std::max<std::size_t>(1, (au.size() + max_payload - 1) / max_payload);
    std::vector<std::vector<std::uint8_t>> out;
    for (std::size_t i = 0; i < count; ++i) {
        std::vector<std::uint8_t> d = {'K', 'Q', 9, 0x13};
        for (int s = 0; s < 32; s += 8) d.push_back(static_cast<std::uint8_t>(id >> s));
        d.push_back(static_cast<std::uint8_t>(i));
        d.push_back(static_cast<std::uint8_t>(i >> 8));
        d.push_back(static_cast<std::uint8_t>(count));
        d.push_back(static_cast<std::uint8_t>(count >> 8));
        d.push_back(key ? 1 : 0);
        const std::size_t at = i * max_payload, n = std::min(max_payload, au.size() - std::min(au.size(), at));
        d.insert(d.end(), au.begin() + static_cast<std::ptrdiff_t>(at), au.begin() + static_cast<std::ptrdiff_t>(at + n));
        out.push_back(std::move(d));
    }
    return out;
}

}  // namespace torvi::test
