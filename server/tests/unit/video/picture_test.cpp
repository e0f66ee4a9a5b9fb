// The camera's picture: rotation, mirror, letterbox and the idle picture.
#include "platform/camera.hpp"
#include "video/video.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

namespace video = torvi::video;

namespace {

// An I420 picture whose luma tells each pixel apart (16 + 3 × index, so
// pictures up to 73 pixels) and whose chroma is neutral.
struct TestPicture {
    int w, h;
    std::vector<std::uint8_t> y, u, v;
    TestPicture(int w_, int h_, int fill = -1) : w(w_), h(h_) {
        y.resize(static_cast<std::size_t>(w) * h);
        for (std::size_t i = 0; i < y.size(); ++i) y[i] = static_cast<std::uint8_t>(fill >= 0 ? fill : 16 + 3 * i);
        const std::size_t c = static_cast<std::size_t>((w + 1) / 2) * ((h + 1) / 2);
        u.assign(c, 128);
        v.assign(c, 128);
    }
    video::Picture view() const { return {w, h, y.data(), u.data(), v.data(), w, (w + 1) / 2}; }
    std::uint8_t at(int x, int yy) const { return y[static_cast<std::size_t>(yy) * w + x]; }
};

video::CameraPicture camera(std::uint32_t w, std::uint32_t h) {
    video::CameraPicture c;
    c.width = w;
    c.height = h;
    c.bgr.assign(static_cast<std::size_t>(w) * h * 3, 0xAA);  // stale content must go
    return c;
}

const std::uint8_t* pixel(const video::CameraPicture& c, std::uint32_t x, std::uint32_t y) {
    return c.bgr.data() + (static_cast<std::size_t>(y) * c.width + x) * 3;
}

struct Rect {
    std::uint32_t left = 0, top = 0, w = 0, h = 0;
    bool operator==(const Rect&) const = default;
};

// The bounding box of the pixels for which `differs(x, y)` holds.
template <class F>
Rect box_where(const video::CameraPicture& c, F differs) {
    std::uint32_t x0 = c.width, y0 = c.height, x1 = 0, y1 = 0;
    bool any = false;
    for (std::uint32_t y = 0; y < c.height; ++y)
        for (std::uint32_t x = 0; x < c.width; ++x) {
            if (!differs(x, y)) continue;
            any = true;
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    if (!any) return {};
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// The pixels that are not black.
Rect lit_box(const video::CameraPicture& c) {
    return box_where(c, [&](std::uint32_t x, std::uint32_t y) {
        const auto* p = pixel(c, x, y);
        return p[0] != 0 || p[1] != 0 || p[2] != 0;
    });
}

}  // namespace

TEST(ComposeCameraPicture, FitsAndCentres) {
    struct Case {
        int w, h, rotation;
        std::uint32_t cw, ch;
        Rect want;
    };
    const Case cases[] = {
        {1920, 1080, 0, 1280, 720, {0, 0, 1280, 720}},
        {1080, 1920, 0, 1280, 720, {437, 0, 405, 720}},
        {1280, 720, 1, 1280, 720, {437, 0, 405, 720}},
        {1280, 720, 3, 1280, 720, {437, 0, 405, 720}},
        {1280, 720, 2, 1280, 720, {0, 0, 1280, 720}},
        {640, 480, 0, 1280, 720, {160, 0, 960, 720}},
        {1280, 720, 0, 640, 480, {0, 60, 640, 360}},
        {333, 101, 0, 160, 120, {0, 36, 160, 48}},   // odd sizes
        {333, 101, 1, 160, 120, {62, 0, 36, 120}},
        {5000, 2, 0, 160, 120, {0, 59, 160, 1}},     // a height of 0 becomes 1
    };
    for (const auto& c : cases)
        for (const bool mirror : {false, true}) {
            TestPicture pic(c.w, c.h, 235);
            auto cam = camera(c.cw, c.ch);
            video::compose_camera_picture(pic.view(), c.rotation, mirror, cam);
            EXPECT_EQ(lit_box(cam), c.want)
                << c.w << "x" << c.h << " r" << c.rotation << " m" << mirror << " into " << c.cw << "x" << c.ch;
            EXPECT_EQ(pixel(cam, c.want.left, c.want.top)[0], 255);
        }
}

TEST(ComposeCameraPicture, NoPictureLeavesTheCameraBlack) {
    TestPicture pic(4, 2);
    auto view = pic.view();
    view.y = nullptr;
    auto cam = camera(8, 6);
    video::compose_camera_picture(view, 0, false, cam);
    EXPECT_EQ(lit_box(cam), (Rect{}));
}

// Which source pixel lands at the output's corners, for each orientation
// (a 1:1 camera of the rotated size, so nothing is scaled).
TEST(ComposeCameraPicture, RotationAndMirror) {
    const TestPicture pic(4, 2);
    struct Corner {
        int sx, sy;
    };
    struct Case {
        int rotation;
        bool mirror;
        Corner top_left, top_right, bottom_left;
    };
    const Case cases[] = {
        {0, false, {0, 0}, {3, 0}, {0, 1}},
        {0, true, {3, 0}, {0, 0}, {3, 1}},
        {1, false, {0, 1}, {0, 0}, {3, 1}},  // a quarter turn clockwise
        {1, true, {0, 0}, {0, 1}, {3, 0}},
        {2, false, {3, 1}, {0, 1}, {3, 0}},
        {2, true, {0, 1}, {3, 1}, {0, 0}},
        {3, false, {3, 0}, {3, 1}, {0, 0}},
        {3, true, {3, 1}, {3, 0}, {0, 1}},
    };
    for (const auto& c : cases) {
        const bool turned = c.rotation % 2 == 1;
        const std::uint32_t cw = turned ? 2 : 4, ch = turned ? 4 : 2;
        auto cam = camera(cw, ch);
        video::compose_camera_picture(pic.view(), c.rotation, c.mirror, cam);
        auto luma_of = [&](Corner s) { return video::yuv_to_bgr(pic.at(s.sx, s.sy), 128, 128).g; };
        EXPECT_EQ(pixel(cam, 0, 0)[1], luma_of(c.top_left)) << "r" << c.rotation << " m" << c.mirror;
        EXPECT_EQ(pixel(cam, cw - 1, 0)[1], luma_of(c.top_right)) << "r" << c.rotation << " m" << c.mirror;
        EXPECT_EQ(pixel(cam, 0, ch - 1)[1], luma_of(c.bottom_left)) << "r" << c.rotation << " m" << c.mirror;
    }
}

namespace {

// Random planes with padded rows; `lo`, `hi` bound the luma and the chroma
// around 128 (a narrow range keeps every colour inside what B, G, R hold).
struct RandomPicture {
    int w, h, ys, cs;
    std::vector<std::uint8_t> y, u, v;
    RandomPicture(int w_, int h_, std::mt19937& rng, int lo = 0, int hi = 255, int chroma = 128)
        : w(w_), h(h_), ys(w_ + 7), cs((w_ + 1) / 2 + 5) {
        y.resize(static_cast<std::size_t>(ys) * h);
        u.resize(static_cast<std::size_t>(cs) * ((h + 1) / 2));
        v.resize(u.size());
        std::uniform_int_distribution<int> luma(lo, hi), c(std::max(0, 128 - chroma), std::min(255, 128 + chroma));
        for (auto& b : y) b = static_cast<std::uint8_t>(luma(rng));
        for (auto& b : u) b = static_cast<std::uint8_t>(c(rng));
        for (auto& b : v) b = static_cast<std::uint8_t>(c(rng));
    }
    video::Picture view() const { return {w, h, y.data(), u.data(), v.data(), ys, cs}; }
};

// The camera's picture as its definition gives it: the turned picture fitted
// with its aspect ratio, centred on black, each pixel the nearest sample.
std::vector<std::uint8_t> reference_picture(const RandomPicture& p, int rotation, bool mirror, std::uint32_t cw,
                                            std::uint32_t ch) {
    const std::uint64_t w = static_cast<std::uint64_t>(p.w), h = static_cast<std::uint64_t>(p.h);
    const bool turned = rotation % 2 == 1;
    const std::uint64_t rw = turned ? h : w, rh = turned ? w : h;
    std::uint64_t ow = rh * cw < rw * ch ? cw : rw * ch / rh, oh = rh * cw < rw * ch ? rh * cw / rw : ch;
    ow = std::min<std::uint64_t>(std::max<std::uint64_t>(ow, 1), cw);
    oh = std::min<std::uint64_t>(std::max<std::uint64_t>(oh, 1), ch);
    const std::uint64_t left = (cw - ow) / 2, top = (ch - oh) / 2;
    std::vector<std::uint8_t> out(std::size_t{cw} * ch * 3, 0);
    for (std::uint64_t i = 0; i < oh; ++i)
        for (std::uint64_t j = 0; j < ow; ++j) {
            std::uint64_t rx = j * rw / ow;
            if (mirror) rx = rw - 1 - rx;
            const std::uint64_t ry = i * rh / oh;
            const std::uint64_t sx = rotation == 0 ? rx : rotation == 1 ? ry : rotation == 2 ? w - 1 - rx : w - 1 - ry;
            const std::uint64_t sy = rotation == 0 ? ry : rotation == 1 ? h - 1 - rx : rotation == 2 ? h - 1 - ry : rx;
            const std::size_t c = (sy / 2) * static_cast<std::size_t>(p.cs) + sx / 2;
            const auto k = video::yuv_to_bgr(p.y[sy * static_cast<std::size_t>(p.ys) + sx], p.u[c], p.v[c]);
            std::uint8_t* o = &out[((top + i) * cw + left + j) * 3];
            o[0] = k.b, o[1] = k.g, o[2] = k.r;
        }
    return out;
}

struct Shape {
    int w, h;
    std::uint32_t cw, ch;  // 0: the turned picture's own size
};

// Shown at their own size (transposed columns for quarter turns, whole
// rows otherwise), scaled up and down, odd sizes, margins on odd pixels.
const Shape shapes[] = {{70, 40, 0, 0}, {37, 21, 0, 0}, {131, 34, 0, 0}, {64, 48, 0, 0}, {1, 1, 0, 0}, {2, 3, 0, 0},
                        {70, 40, 131, 77}, {37, 21, 20, 15}, {64, 48, 97, 31}, {48, 64, 64, 48}, {5, 3, 40, 40},
                        {40, 70, 90, 40}, {40, 70, 70, 44}, {40, 70, 70, 45},
                        {30, 18, 0, 0}};  // turned, fewer camera rows than the widest tile band

std::pair<std::uint32_t, std::uint32_t> camera_size(const Shape& s, int rotation) {
    if (s.cw) return {s.cw, s.ch};
    const auto w = static_cast<std::uint32_t>(s.w), h = static_cast<std::uint32_t>(s.h);
    return rotation % 2 ? std::pair{h, w} : std::pair{w, h};
}

}  // namespace

// Every pixel of the picture, margins included, against the definition:
// every orientation, mirrored or not, unscaled and scaled, padded strides.
TEST(ComposeCameraPicture, WholePicturesMatchTheDefinition) {
    std::mt19937 rng(5);
    for (const Shape& s : shapes) {
        const RandomPicture pic(s.w, s.h, rng);
        for (int rotation = 0; rotation < 4; ++rotation)
            for (const bool mirror : {false, true}) {
                const auto [cw, ch] = camera_size(s, rotation);
                auto cam = camera(cw, ch);
                video::ComposeMaps maps;
                video::compose_camera_picture(pic.view(), rotation, mirror, cam, maps);
                const auto want = reference_picture(pic, rotation, mirror, cw, ch);
                std::size_t bad = 0;
                for (std::size_t i = 0; i < want.size(); ++i) bad += cam.bgr[i] != want[i];
                EXPECT_EQ(bad, 0u) << s.w << "x" << s.h << " into " << cw << "x" << ch << " r" << rotation << " m" << mirror;
            }
    }
}

// The device's picture made in one pass against the BGR picture converted:
// within 1 of every sample for colours B, G, R can hold, margins black.
TEST(ComposeCameraI420, WithinOneOfTheConvertedPicture) {
    std::mt19937 rng(9);
    for (const Shape& s : shapes) {
        const RandomPicture pic(s.w, s.h, rng, 64, 180, 25);
        video::ComposeMaps maps, bgr_maps;
        for (int rotation = 0; rotation < 4; ++rotation)
            for (const bool mirror : {false, true}) {
                const auto [cw, ch] = camera_size(s, rotation);
                auto cam = camera(cw, ch);
                video::compose_camera_picture(pic.view(), rotation, mirror, cam, bgr_maps);
                std::vector<std::uint8_t> want(torvi::platform::i420_size(cw, ch));
                torvi::platform::bgr_to_i420(cam.bgr, cw, ch, want);
                video::CameraI420 got{cw, ch, std::vector<std::uint8_t>(3, 0xAA)};
                video::compose_camera_i420(pic.view(), rotation, mirror, got, maps);
                ASSERT_EQ(got.planes.size(), want.size());
                int worst = 0;
                for (std::size_t i = 0; i < want.size(); ++i) worst = std::max(worst, std::abs(got.planes[i] - want[i]));
                EXPECT_LE(worst, 1) << s.w << "x" << s.h << " into " << cw << "x" << ch << " r" << rotation << " m" << mirror;
            }
    }
}

TEST(ComposeCameraI420, NoPictureIsBlack) {
    const TestPicture pic(4, 2);
    auto view = pic.view();
    view.u = nullptr;
    video::CameraI420 got{5, 3, {}};
    video::ComposeMaps maps;
    video::compose_camera_i420(view, 0, false, got, maps);
    std::vector<std::uint8_t> want(15, 16);
    want.resize(15 + 2 * 6, 128);
    EXPECT_EQ(got.planes, want);
}

TEST(ComposeCameraPicture, ChromaFollowsTheRotatedPixel) {
    // 4 × 4 picture, neutral but for the top-right 2 × 2 chroma block.
    TestPicture pic(4, 4, 126);
    pic.u[1] = 240;
    auto cam = camera(4, 4);
    video::ComposeMaps maps;
    video::compose_camera_picture(pic.view(), 1, false, cam, maps);  // top-right goes to bottom-right
    EXPECT_EQ(pixel(cam, 3, 3)[0], 255);
    EXPECT_EQ(pixel(cam, 3, 0)[0], video::yuv_to_bgr(126, 128, 128).b);
    // The maps are kept for the next picture of the same shape, and rebuilt for another.
    video::compose_camera_picture(pic.view(), 3, false, cam, maps);
    EXPECT_EQ(pixel(cam, 0, 0)[0], 255);
    EXPECT_EQ(pixel(cam, 3, 3)[0], video::yuv_to_bgr(126, 128, 128).b);
}

TEST(ComposeCameraPicture, OddWidthUnscaledAndMirrored) {
    TestPicture pic(5, 2, 126);
    pic.u[2] = 240;  // the last column's own chroma sample
    for (const bool mirror : {false, true}) {
        auto cam = camera(5, 4);
        video::compose_camera_picture(pic.view(), 0, mirror, cam);
        const std::uint32_t last = mirror ? 0 : 4, before = mirror ? 1 : 3;
        EXPECT_EQ(pixel(cam, last, 1)[0], 255) << mirror;
        EXPECT_EQ(pixel(cam, before, 1)[0], video::yuv_to_bgr(126, 128, 128).b) << mirror;
        EXPECT_EQ(lit_box(cam), (Rect{0, 1, 5, 2})) << mirror;
    }
}

TEST(ComposeCameraPicture, NoCameraDrawsNothing) {
    TestPicture pic(4, 2);
    video::CameraPicture cam;
    video::compose_camera_picture(pic.view(), 0, false, cam);
    EXPECT_TRUE(cam.bgr.empty());
}

namespace {

video::RgbaImage solid_logo(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                            std::uint8_t a) {
    video::RgbaImage img{w, h, {}};
    for (std::size_t i = 0; i < static_cast<std::size_t>(w) * h; ++i) img.rgba.insert(img.rgba.end(), {r, g, b, a});
    return img;
}

// The pixels that differ from the bare gradient.
Rect logo_box(const video::CameraPicture& c) {
    const auto bare = video::build_idle_picture(c.width, c.height, nullptr);
    return box_where(c, [&](std::uint32_t x, std::uint32_t y) {
        return !std::equal(pixel(c, x, y), pixel(c, x, y) + 3, pixel(bare, x, y));
    });
}

}  // namespace

TEST(IdlePicture, GradientRows) {
    const auto pic = video::build_idle_picture(1280, 720, nullptr);
    ASSERT_EQ(pic.bgr.size(), 1280u * 720 * 3);
    struct Row {
        std::uint32_t y;
        std::uint8_t b, g, r;
    };
    // t = row / 720; each channel truncated after the fall.
    for (const Row row : {Row{0, 58, 34, 22}, Row{360, 47, 27, 16}, Row{719, 36, 20, 10}}) {
        for (std::uint32_t x : {0u, 639u, 1279u}) {
            const auto* p = pixel(pic, x, row.y);
            EXPECT_EQ(p[0], row.b) << row.y;
            EXPECT_EQ(p[1], row.g) << row.y;
            EXPECT_EQ(p[2], row.r) << row.y;
        }
    }
}

TEST(IdlePicture, LogoPlacement) {
    const auto logo = solid_logo(720, 189, 200, 100, 50, 255);
    struct Case {
        std::uint32_t cw, ch;
        Rect want;
    };
    const Case cases[] = {
        {1280, 720, {320, 276, 640, 168}},
        {20, 20, {2, 8, 16, 4}},     // narrow cameras draw it 16 wide
        {10, 6, {0, 1, 10, 4}},      // wider than the camera: cut at its edge
        {1920, 2, {480, 0, 960, 2}}, // at most the camera's height
    };
    for (const auto& c : cases) {
        const auto pic = video::build_idle_picture(c.cw, c.ch, &logo);
        EXPECT_EQ(logo_box(pic), c.want) << c.cw << "x" << c.ch;
        const auto* p = pixel(pic, c.want.left, c.want.top);
        EXPECT_EQ(p[2], 200);
        EXPECT_EQ(p[1], 100);
        EXPECT_EQ(p[0], 50);
    }
}

TEST(IdlePicture, LogoAlphaBlends) {
    auto logo = solid_logo(2, 1, 255, 255, 255, 128);
    logo.rgba[7] = 0;  // the right half is fully transparent
    const auto pic = video::build_idle_picture(40, 40, &logo);
    // Drawn 20 wide and 10 high at 10, 15; the first row there has t = 15 / 40.
    const auto* blended = pixel(pic, 10, 15);
    const auto* bg = pixel(pic, 39, 15);
    EXPECT_EQ(blended[2], (255 * 128 + bg[2] * 127) / 255);
    EXPECT_EQ(blended[1], (255 * 128 + bg[1] * 127) / 255);
    EXPECT_EQ(blended[0], (255 * 128 + bg[0] * 127) / 255);
    const auto* clear = pixel(pic, 25, 15);
    EXPECT_EQ(clear[0], bg[0]);
    EXPECT_EQ(clear[2], bg[2]);
}

TEST(IdlePicture, ProgramLogo) {
    const video::RgbaImage* logo = video::logo();
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->width, 720u);
    EXPECT_EQ(logo->height, 189u);
    ASSERT_EQ(logo->rgba.size(), 720u * 189 * 4);
    // It has transparent surroundings and opaque lettering.
    EXPECT_EQ(logo->rgba[3], 0);
    bool opaque = false;
    for (std::size_t i = 3; i < logo->rgba.size(); i += 4) opaque = opaque || logo->rgba[i] == 255;
    EXPECT_TRUE(opaque);
}
