#include "video/video.hpp"

#include "platform/image.hpp"

#include <algorithm>
#include <cstring>

namespace torvi::video {
namespace embedded {
extern const std::string_view logo_png;
}
namespace {

void build_maps(const Picture& pic, int rotation, bool mirror, std::uint32_t cw, std::uint32_t ch, ComposeMaps& m) {
    const std::uint64_t w = static_cast<std::uint64_t>(pic.width), h = static_cast<std::uint64_t>(pic.height);
    const bool turned = rotation == 1 || rotation == 3;
    const std::uint64_t rw = turned ? h : w, rh = turned ? w : h;
    std::uint64_t ow, oh;
    if (rh * cw < rw * ch) {
        ow = cw;
        oh = rh * cw / rw;
    } else {
        oh = ch;
        ow = rw * ch / rh;
    }
    m.out_w = static_cast<std::uint32_t>(std::max<std::uint64_t>(ow, 1));
    m.out_h = static_cast<std::uint32_t>(std::max<std::uint64_t>(oh, 1));
    m.out_w = std::min(m.out_w, cw);
    m.out_h = std::min(m.out_h, ch);
    m.left = (cw - m.out_w) / 2;
    m.top = (ch - m.out_h) / 2;

    const std::size_t ys = static_cast<std::size_t>(pic.y_stride), cs = static_cast<std::size_t>(pic.c_stride);
    // (sx, sy) from the rotated (rx, ry): rows give ry, columns rx; each of sx
    // and sy comes from only one of them, so an offset is a row part plus a column part.
    auto place = [&](std::uint64_t r, bool from_row, std::size_t& luma, std::size_t& chroma) {
        std::uint64_t sx = 0, sy = 0;
        bool is_x = false;
        switch (rotation) {
        case 0: is_x = !from_row; sx = sy = r; break;
        case 1: is_x = from_row; sx = r; sy = h - 1 - r; break;
        case 2: is_x = !from_row; sx = w - 1 - r; sy = h - 1 - r; break;
        default: is_x = from_row; sx = w - 1 - r; sy = r; break;
        }
        if (is_x) {
            luma = static_cast<std::size_t>(sx);
            chroma = static_cast<std::size_t>(sx / 2);
        } else {
            luma = static_cast<std::size_t>(sy) * ys;
            chroma = static_cast<std::size_t>(sy / 2) * cs;
        }
    };
    m.luma_col.resize(m.out_w);
    m.chroma_col.resize(m.out_w);
    for (std::uint32_t j = 0; j < m.out_w; ++j) {
        std::uint64_t rx = j * rw / m.out_w;
        if (mirror) rx = rw - 1 - rx;
        place(rx, false, m.luma_col[j], m.chroma_col[j]);
    }
    m.luma_row.resize(m.out_h);
    m.chroma_row.resize(m.out_h);
    for (std::uint32_t i = 0; i < m.out_h; ++i) place(i * rh / m.out_h, true, m.luma_row[i], m.chroma_row[i]);
}

// The pixel formula in tables: each term once per sample value, and the
// clamp as a look-up over every value the sums can reach.
struct Tables {
    int y[256], bu[256], gu[256], gv[256], rv[256];
    static constexpr int clip_offset = 320;  // sums >> 8 lie in -289 .. 547
    std::uint8_t clip[1024];
};

const Tables& tables() {
    static const Tables t = [] {
        Tables t{};
        for (int i = 0; i < 256; ++i) {
            // -4640 folds in the luma offset and the rounding; R's constant is the same.
            t.y[i] = 298 * i;
            t.bu[i] = 541 * (i - 128) - 4640;
            t.gu[i] = -55 * (i - 128);
            t.gv[i] = -136 * (i - 128) - 4640;
            t.rv[i] = 459 * (i - 128) - 4640;
        }
        for (int i = 0; i < 1024; ++i) t.clip[i] = static_cast<std::uint8_t>(std::clamp(i - Tables::clip_offset, 0, 255));
        return t;
    }();
    return t;
}

// One unscaled row, two pixels to each chroma sample; `step` bytes from one
// pixel to the next (negative for a mirrored row), Px bytes written for each.
template <int Px>
void convert_row(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, std::uint32_t n,
                 std::uint8_t* o, std::ptrdiff_t step) {
    const Tables& t = tables();
    const std::uint8_t* clip = t.clip + Tables::clip_offset;
    auto put = [clip](std::uint8_t* p, int yy, int cb, int cg, int cr) {
        p[0] = clip[(yy + cb) >> 8];
        p[1] = clip[(yy + cg) >> 8];
        p[2] = clip[(yy + cr) >> 8];
        if constexpr (Px == 4) p[3] = 255;
    };
    for (std::uint32_t x = 0; x < n; x += 2) {
        const int cb = t.bu[u[x / 2]], cg = t.gu[u[x / 2]] + t.gv[v[x / 2]], cr = t.rv[v[x / 2]];
        put(o, t.y[y[x]], cb, cg, cr);
        o += step;
        if (x + 1 < n) {
            put(o, t.y[y[x + 1]], cb, cg, cr);
            o += step;
        }
    }
}

template <int Px>
void convert_picture(const Picture& pic, std::uint8_t* out, std::size_t stride) {
    for (int row = 0; row < pic.height; ++row) {
        const std::size_t c = static_cast<std::size_t>(row / 2) * pic.c_stride;
        convert_row<Px>(pic.y + static_cast<std::size_t>(row) * pic.y_stride, pic.u + c, pic.v + c,
                        static_cast<std::uint32_t>(pic.width), out + static_cast<std::size_t>(row) * stride, Px);
    }
}

}  // namespace

void compose_camera_picture(const Picture& pic, int rotation, bool mirror, CameraPicture& out, ComposeMaps& m) {
    const std::size_t bytes = static_cast<std::size_t>(out.width) * out.height * 3;
    if (out.bgr.size() != bytes) out.bgr.resize(bytes);
    if (bytes == 0) return;
    std::memset(out.bgr.data(), 0, bytes);
    if (pic.width <= 0 || pic.height <= 0 || !pic.y || !pic.u || !pic.v) return;
    rotation &= 3;
    const ComposeMaps::Key key{pic.width, pic.height, pic.y_stride, pic.c_stride, out.width, out.height, rotation, mirror};
    if (!(m.key == key)) {
        build_maps(pic, rotation, mirror, out.width, out.height, m);
        m.key = key;
    }
    const std::size_t row_bytes = static_cast<std::size_t>(out.width) * 3;
    if (rotation == 0 && m.out_w == static_cast<std::uint32_t>(pic.width)) {
        // Columns unscaled: whole source rows, the common case of a camera the stream's size.
        for (std::uint32_t i = 0; i < m.out_h; ++i) {
            std::uint8_t* o = out.bgr.data() + (m.top + i) * row_bytes + static_cast<std::size_t>(m.left) * 3;
            if (mirror) o += (static_cast<std::size_t>(m.out_w) - 1) * 3;
            convert_row<3>(pic.y + m.luma_row[i], pic.u + m.chroma_row[i], pic.v + m.chroma_row[i], m.out_w, o,
                        mirror ? -3 : 3);
        }
        return;
    }
    const Tables& t = tables();
    const std::uint8_t* clip = t.clip + Tables::clip_offset;
    for (std::uint32_t i = 0; i < m.out_h; ++i) {
        std::uint8_t* o = out.bgr.data() + (m.top + i) * row_bytes + static_cast<std::size_t>(m.left) * 3;
        const std::uint8_t* y = pic.y + m.luma_row[i];
        const std::uint8_t* u = pic.u + m.chroma_row[i];
        const std::uint8_t* v = pic.v + m.chroma_row[i];
        for (std::uint32_t j = 0; j < m.out_w; ++j, o += 3) {
            const std::size_t c = m.chroma_col[j];
            const int yy = t.y[y[m.luma_col[j]]];
            o[0] = clip[(yy + t.bu[u[c]]) >> 8];
            o[1] = clip[(yy + t.gu[u[c]] + t.gv[v[c]]) >> 8];
            o[2] = clip[(yy + t.rv[v[c]]) >> 8];
        }
    }
}

void compose_camera_picture(const Picture& pic, int rotation, bool mirror, CameraPicture& out) {
    ComposeMaps maps;
    compose_camera_picture(pic, rotation, mirror, out, maps);
}

CameraPicture build_idle_picture(std::uint32_t cw, std::uint32_t ch, const RgbaImage* logo) {
    CameraPicture pic;
    pic.width = cw;
    pic.height = ch;
    pic.bgr.resize(static_cast<std::size_t>(cw) * ch * 3);
    if (cw == 0 || ch == 0) return pic;
    const std::size_t row_bytes = static_cast<std::size_t>(cw) * 3;
    for (std::uint32_t r = 0; r < ch; ++r) {
        const float t = static_cast<float>(r) / static_cast<float>(ch);
        auto level = [t](float base, float fall) {
            return static_cast<std::uint8_t>(std::clamp(base - fall * t, 0.0f, 255.0f));
        };
        const std::uint8_t b = level(58, 22), g = level(34, 14), red = level(22, 12);
        std::uint8_t* o = pic.bgr.data() + r * row_bytes;
        for (std::uint32_t x = 0; x < cw; ++x, o += 3) {
            o[0] = b;
            o[1] = g;
            o[2] = red;
        }
    }
    if (!logo || logo->width == 0 || logo->height == 0 ||
        logo->rgba.size() < static_cast<std::size_t>(logo->width) * logo->height * 4)
        return pic;

    const std::uint64_t lw = logo->width, lh = logo->height;
    const std::uint64_t tw = cw < 34 ? 16 : cw / 2;
    const std::uint64_t th = std::min<std::uint64_t>(std::max<std::uint64_t>(tw * lh / lw, 1), ch);
    const std::uint64_t left = tw > cw ? 0 : (cw - tw) / 2;
    const std::uint64_t top = (ch - th) / 2;
    const std::uint64_t drawn = std::min<std::uint64_t>(tw, cw - left);
    for (std::uint64_t y = 0; y < th; ++y) {
        const std::uint8_t* src_row = logo->rgba.data() + (y * lh / th) * lw * 4;
        std::uint8_t* o = pic.bgr.data() + (top + y) * row_bytes + left * 3;
        for (std::uint64_t x = 0; x < drawn; ++x, o += 3) {
            const std::uint8_t* s = src_row + (x * lw / tw) * 4;
            const unsigned a = s[3];
            if (a == 0) continue;
            auto blend = [a](unsigned logo_c, unsigned out_c) {
                return static_cast<std::uint8_t>((logo_c * a + out_c * (255 - a)) / 255);
            };
            o[2] = blend(s[0], o[2]);
            o[1] = blend(s[1], o[1]);
            o[0] = blend(s[2], o[0]);
        }
    }
    return pic;
}

void i420_to_bgr(const Picture& pic, std::uint8_t* out, std::size_t stride) { convert_picture<3>(pic, out, stride); }
void i420_to_bgra(const Picture& pic, std::uint8_t* out, std::size_t stride) { convert_picture<4>(pic, out, stride); }

void i420_rows_to_bgra(const Picture& pic, int first_row, int rows, std::uint8_t* out, std::size_t stride) {
    for (int i = 0; i < rows; ++i) {
        const int row = first_row + i;
        const std::size_t c = static_cast<std::size_t>(row / 2) * pic.c_stride;
        convert_row<4>(pic.y + static_cast<std::size_t>(row) * pic.y_stride, pic.u + c, pic.v + c,
                       static_cast<std::uint32_t>(pic.width), out + static_cast<std::size_t>(i) * stride, 4);
    }
}

const RgbaImage* logo() {
    static const std::optional<RgbaImage> decoded = []() -> std::optional<RgbaImage> {
        auto img = platform::decode_image_rgba(protocol::as_bytes(embedded::logo_png));
        if (!img) return std::nullopt;
        return RgbaImage{img->width, img->height, std::move(img->rgba)};
    }();
    return decoded ? &*decoded : nullptr;
}

}  // namespace torvi::video
