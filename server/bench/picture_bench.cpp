// The picture paths beside swscale doing the same conversion with its
// unscaled converter on one thread, at the same sizes. Each iteration runs
// the path and its yardsticks one after the other, so both see the same
// machine; the counters are their mean times and the path's time over each
// yardstick ("of_swscale", "of_unrotated", "of_two_conversions").
#include "platform/camera.hpp"
#include "video/video.hpp"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <chrono>
#include <functional>
#include <random>
#include <vector>

namespace video = torvi::video;
namespace platform = torvi::platform;

namespace {

// swscale's vector converters read and write whole groups of pixels past a row's end.
constexpr std::size_t sws_slack = 256;

struct Planes {
    int w, h;
    std::vector<std::uint8_t> y, u, v;
    Planes(int w_, int h_) : w(w_), h(h_) {
        std::mt19937 rng(static_cast<std::uint32_t>(w * 7 + h));
        auto fill = [&](std::vector<std::uint8_t>& p, std::size_t n) {
            p.resize(n + sws_slack);
            for (auto& b : p) b = static_cast<std::uint8_t>(rng());
        };
        fill(y, static_cast<std::size_t>(w) * h);
        fill(u, static_cast<std::size_t>((w + 1) / 2) * ((h + 1) / 2));
        fill(v, u.size() - sws_slack);
    }
    video::Picture view() const { return {w, h, y.data(), u.data(), v.data(), w, (w + 1) / 2}; }
    // The same bytes as a picture of the turned size, so that a turned path
    // and its upright yardstick read the same memory.
    video::Picture turned() const { return {h, w, y.data(), u.data(), v.data(), h, (h + 1) / 2}; }
};

// swscale from one format to another at one size; the matrix of the
// YUV side is BT.709 or BT.601, limited range.
class Sws {
public:
    Sws(int w, int h, AVPixelFormat from, AVPixelFormat to, int yuv_space) : w_(w), h_(h) {
        ctx_ = sws_getContext(w, h, from, w, h, to, SWS_POINT, nullptr, nullptr, nullptr);
        if (!ctx_) return;
        const int* coefficients = sws_getCoefficients(yuv_space);
        sws_setColorspaceDetails(ctx_, coefficients, 0, coefficients, 0, 0, 1 << 16, 1 << 16);
    }
    ~Sws() { sws_freeContext(ctx_); }
    Sws(const Sws&) = delete;
    Sws& operator=(const Sws&) = delete;
    explicit operator bool() const { return ctx_ != nullptr; }

    void run(const std::uint8_t* const src[3], const int src_stride[3], std::uint8_t* const dst[3],
             const int dst_stride[3]) {
        sws_scale(ctx_, src, src_stride, 0, h_, dst, dst_stride);
    }
    // From I420 planes into one packed buffer of `bpp` bytes a pixel, or into I420.
    void from_i420(const Planes& p, std::uint8_t* out, int bpp) {
        const std::uint8_t* src[3] = {p.y.data(), p.u.data(), p.v.data()};
        const int ss[3] = {p.w, (p.w + 1) / 2, (p.w + 1) / 2};
        std::uint8_t* dst[3] = {out, nullptr, nullptr};
        int ds[3] = {w_ * bpp, 0, 0};
        if (bpp == 0) {
            const std::size_t luma = static_cast<std::size_t>(w_) * h_, chroma = static_cast<std::size_t>((w_ + 1) / 2) * ((h_ + 1) / 2);
            dst[1] = out + luma, dst[2] = out + luma + chroma;
            ds[0] = w_, ds[1] = ds[2] = (w_ + 1) / 2;
        }
        run(src, ss, dst, ds);
    }

private:
    SwsContext* ctx_ = nullptr;
    int w_, h_;
};

using Ms = std::chrono::duration<double, std::milli>;

// Runs `path` and each yardstick once per iteration, in turn; reports the
// mean times and the ratios.
void interleaved(benchmark::State& state, const std::function<void()>& path,
                 const std::vector<std::pair<const char*, std::function<void()>>>& yardsticks) {
    path();
    for (const auto& y : yardsticks) y.second();
    double path_ms = 0;
    std::vector<double> ms(yardsticks.size(), 0.0);
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        path();
        auto t1 = std::chrono::steady_clock::now();
        path_ms += Ms(t1 - t0).count();
        for (std::size_t k = 0; k < yardsticks.size(); ++k) {
            yardsticks[k].second();
            const auto t2 = std::chrono::steady_clock::now();
            ms[k] += Ms(t2 - t1).count();
            t1 = t2;
        }
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["path_ms"] = path_ms / n;
    for (std::size_t k = 0; k < yardsticks.size(); ++k) {
        state.counters[std::string(yardsticks[k].first) + "_ms"] = ms[k] / n;
        state.counters[std::string("of_") + yardsticks[k].first] = ms[k] > 0 ? path_ms / ms[k] : 0;
    }
}

constexpr int cam_w = 1920, cam_h = 1080;

// The camera's B, G, R picture at 1080p for each quarter turn, from a phone
// picture whose turned size is the camera's (1080 × 1920 for a quarter turn).
void BM_CameraBgr(benchmark::State& state) {
    const int rotation = static_cast<int>(state.range(0));
    static const Planes wide(cam_w, cam_h);
    const video::Picture src = rotation % 2 ? wide.turned() : wide.view();
    video::CameraPicture cam{cam_w, cam_h, {}}, upright{cam_w, cam_h, {}};
    video::ComposeMaps maps, upright_maps;
    std::vector<std::uint8_t> sws_out(static_cast<std::size_t>(cam_w) * cam_h * 3 + sws_slack);
    Sws sws(cam_w, cam_h, AV_PIX_FMT_YUV420P, AV_PIX_FMT_BGR24, SWS_CS_ITU709);
    if (!sws) return state.SkipWithError("no swscale context");
    interleaved(state, [&] { video::compose_camera_picture(src, rotation, false, cam, maps); },
                {{"unrotated", [&] { video::compose_camera_picture(wide.view(), 0, false, upright, upright_maps); }},
                 {"swscale", [&] { sws.from_i420(wide, sws_out.data(), 3); }}});
}
BENCHMARK(BM_CameraBgr)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// Scaled into the 1080p camera: 720p up, and a landscape 1080p turned (608 × 1080).
void BM_CameraBgrScaled(benchmark::State& state) {
    const bool up = state.range(0) == 0;
    static const Planes wide(cam_w, cam_h), small(1280, 720);
    const Planes& src = up ? small : wide;
    video::CameraPicture cam{cam_w, cam_h, {}}, upright{cam_w, cam_h, {}};
    video::ComposeMaps maps, upright_maps;
    interleaved(state, [&] { video::compose_camera_picture(src.view(), up ? 0 : 1, false, cam, maps); },
                {{"unrotated", [&] { video::compose_camera_picture(wide.view(), 0, false, upright, upright_maps); }}});
}
BENCHMARK(BM_CameraBgrScaled)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// The mirror's 1080 × 2340 picture into B, G, R, A on one thread.
void BM_MirrorBgraOneThread(benchmark::State& state) {
    static const Planes phone(1080, 2340);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(phone.w) * phone.h * 4), sws_out(out.size() + sws_slack);
    Sws sws(phone.w, phone.h, AV_PIX_FMT_YUV420P, AV_PIX_FMT_BGRA, SWS_CS_ITU709);
    if (!sws) return state.SkipWithError("no swscale context");
    interleaved(state, [&] { video::i420_to_bgra(phone.view(), out.data(), static_cast<std::size_t>(phone.w) * 4); },
                {{"swscale", [&] { sws.from_i420(phone, sws_out.data(), 4); }}});
}
BENCHMARK(BM_MirrorBgraOneThread)->Unit(benchmark::kMillisecond);

// What the webcam sends the device for each quarter turn: the one-pass I420
// picture, against the upright picture, the two conversions it replaced and
// swscale's I420 to I420 at the size (a copy of the planes: the floor of any pass).
void BM_WebcamI420(benchmark::State& state) {
    const int rotation = static_cast<int>(state.range(0));
    static const Planes wide(cam_w, cam_h);
    const video::Picture src = rotation % 2 ? wide.turned() : wide.view();
    video::CameraI420 cam{cam_w, cam_h, {}}, upright{cam_w, cam_h, {}};
    video::CameraPicture bgr{cam_w, cam_h, {}};
    video::ComposeMaps maps, bgr_maps, upright_maps;
    std::vector<std::uint8_t> two(platform::i420_size(cam_w, cam_h)), sws_out(two.size() + sws_slack);
    Sws sws(cam_w, cam_h, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P, SWS_CS_ITU601);
    if (!sws) return state.SkipWithError("no swscale context");
    interleaved(state, [&] { video::compose_camera_i420(src, rotation, false, cam, maps); },
                {{"unrotated", [&] { video::compose_camera_i420(wide.view(), 0, false, upright, upright_maps); }},
                 {"two_conversions",
                  [&] {
                      video::compose_camera_picture(src, rotation, false, bgr, bgr_maps);
                      platform::bgr_to_i420(bgr.bgr, cam_w, cam_h, two);
                  }},
                 {"swscale", [&] { sws.from_i420(wide, sws_out.data(), 0); }}});
}
BENCHMARK(BM_WebcamI420)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// A 1080p stream into the webcam's starting 1280 × 720 camera, upright and
// turned (gathered through the maps), against the two conversions it replaced.
void BM_WebcamI420Scaled(benchmark::State& state) {
    const int rotation = static_cast<int>(state.range(0));
    static const Planes wide(cam_w, cam_h);
    constexpr std::uint32_t w = 1280, h = 720;
    video::CameraI420 cam{w, h, {}};
    video::CameraPicture bgr{w, h, {}};
    video::ComposeMaps maps, bgr_maps;
    std::vector<std::uint8_t> two(platform::i420_size(w, h));
    interleaved(state, [&] { video::compose_camera_i420(wide.view(), rotation, false, cam, maps); },
                {{"two_conversions", [&] {
                      video::compose_camera_picture(wide.view(), rotation, false, bgr, bgr_maps);
                      platform::bgr_to_i420(bgr.bgr, w, h, two);
                  }}});
}
BENCHMARK(BM_WebcamI420Scaled)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The device's conversion of a B, G, R picture (the idle picture's), against
// swscale's BGR24 to I420 in BT.601.
void BM_BgrToI420(benchmark::State& state) {
    std::vector<std::uint8_t> bgr(static_cast<std::size_t>(cam_w) * cam_h * 3);
    std::mt19937 rng(3);
    for (auto& b : bgr) b = static_cast<std::uint8_t>(rng());
    std::vector<std::uint8_t> out(platform::i420_size(cam_w, cam_h)), sws_out(out.size() + sws_slack);
    Sws sws(cam_w, cam_h, AV_PIX_FMT_BGR24, AV_PIX_FMT_YUV420P, SWS_CS_ITU601);
    if (!sws) return state.SkipWithError("no swscale context");
    const std::uint8_t* src[3] = {bgr.data(), nullptr, nullptr};
    const int ss[3] = {cam_w * 3, 0, 0};
    const std::size_t luma = static_cast<std::size_t>(cam_w) * cam_h;
    std::uint8_t* dst[3] = {sws_out.data(), sws_out.data() + luma, sws_out.data() + luma + luma / 4};
    const int ds[3] = {cam_w, cam_w / 2, cam_w / 2};
    interleaved(state, [&] { platform::bgr_to_i420(bgr, cam_w, cam_h, out); },
                {{"swscale", [&] { sws.run(src, ss, dst, ds); }}});
}
BENCHMARK(BM_BgrToI420)->Unit(benchmark::kMillisecond);

}  // namespace
