// The phone's H.264 video: fragments rebuilt into access units, decoded to
// I420, and turned into the camera's picture (the device's I420, or B, G, R
// for a reader of RGB). Each consumer thread owns
// its own assembler, decoder and buffers; nothing here is shared.
#pragma once

#include "link/protocol.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace torvi::video {

using protocol::Bytes;
using protocol::ByteView;

// ---- Reassembly --------------------------------------------------------------

inline constexpr std::size_t fragment_header_size = 13;
inline constexpr std::uint8_t fragment_kind = 0x13;
inline constexpr std::uint16_t max_fragment_count = 1398;
inline constexpr std::size_t default_slots = 6;
// A fragment this far behind the expected frame belongs to a restarted stream.
inline constexpr std::uint32_t restart_distance = 300;

struct FragmentSlot {
    std::vector<std::uint8_t> seen;  // one flag per fragment
    std::vector<Bytes> parts;        // at least `count` buffers, reused from frame to frame
    std::uint32_t frame_id = 0;
    std::uint16_t count = 0;
    std::uint16_t got = 0;
    bool key = false;
    bool in_use = false;
};

struct FragmentAssembler {
    explicit FragmentAssembler(std::size_t slot_count = default_slots) : slots(slot_count) {}

    std::vector<FragmentSlot> slots;
    bool synced = false;
    std::uint32_t next_frame_id = 0;
    std::uint32_t frames_delivered = 0;
    std::uint32_t frames_dropped = 0;
    bool lost = true;
    bool key_request = true;
};

// Negative when frame a is older than frame b, with 32-bit wrap-around.
inline std::int32_t frame_diff(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b); }

// One fragment in; a whole access unit out when this fragment completed a
// frame that may be decoded. Bad, stale and duplicate fragments give nothing.
std::optional<Bytes> add_fragment(FragmentAssembler& a, std::uint32_t frame_id, std::uint16_t index,
                                  std::uint16_t count, std::uint8_t flags, ByteView payload);

// The fields of a VideoFragment datagram passed to add_fragment; nothing for
// anything that is not one.
std::optional<Bytes> add_datagram(FragmentAssembler& a, ByteView datagram);

// The buffers back to back, allocated once.
Bytes concat_parts(std::span<const Bytes> parts);

// ---- Decoding ----------------------------------------------------------------

// An I420 picture owned by the decoder, valid until its next call.
struct Picture {
    int width = 0;
    int height = 0;
    const std::uint8_t* y = nullptr;
    const std::uint8_t* u = nullptr;
    const std::uint8_t* v = nullptr;
    int y_stride = 0;
    int c_stride = 0;  // shared by U and V
};

class Decoder {
public:
    Decoder(Decoder&& o) noexcept;
    Decoder& operator=(Decoder&& o) noexcept;
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    ~Decoder();

    // A picture, none yet (more data needed), or the library's status bits
    // (picture_too_large for a sequence the decoder is never given).
    std::expected<std::optional<Picture>, int> decode(ByteView access_unit);

private:
    struct Impl;
    explicit Decoder(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
    friend std::expected<Decoder, std::string> create_decoder();
};

// The largest picture and reference store of H.264's level 5.2, in
// macroblocks: 4096 × 2304, five of them. No phone's camera or screen needs
// more, and the decoder would allocate a sequence's store up front.
inline constexpr std::uint32_t max_frame_mbs = 36'864;
inline constexpr std::uint32_t max_dpb_mbs = 184'320;
inline constexpr int picture_too_large = 1 << 20;

// False when a sequence parameter set of the access unit declares a picture
// (or its references) beyond the bounds above, or a side beyond 4096 pixels;
// one that cannot be read as far as its size is refused too.
bool sequence_fits(ByteView access_unit);

// "decoder: {}" with the library's description when it cannot be made.
std::expected<Decoder, std::string> create_decoder();

// ---- Pixels ------------------------------------------------------------------

struct Bgr {
    std::uint8_t b, g, r;
};

// Limited-range BT.709 in integers.
inline Bgr yuv_to_bgr(int y, int u, int v) {
    auto clamp = [](int x) { return static_cast<std::uint8_t>(x < 0 ? 0 : x > 255 ? 255 : x); };
    const int yy = 298 * y - 4640;
    return {clamp((yy + 541 * (u - 128)) >> 8), clamp((yy - 55 * (u - 128) - 136 * (v - 128)) >> 8),
            clamp((298 * y + 459 * v - 63392) >> 8)};
}

// The whole picture, unscaled, into rows of `stride` bytes: 3 bytes a pixel
// (B, G, R) or 4 (B, G, R, 255).
void i420_to_bgr(const Picture& pic, std::uint8_t* out, std::size_t stride);
void i420_to_bgra(const Picture& pic, std::uint8_t* out, std::size_t stride);
// Rows first_row .. first_row + rows - 1 only, the first written at `out`.
void i420_rows_to_bgra(const Picture& pic, int first_row, int rows, std::uint8_t* out, std::size_t stride);

// ---- The camera's picture ----------------------------------------------------

// Tight rows of width × 3 bytes, B, G, R, top row first.
struct CameraPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Bytes bgr;
};

struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Bytes rgba;
};

// Where each output pixel reads its samples. Rebuilt only when the picture's
// geometry, the orientation or the camera size change.
struct ComposeMaps {
    struct Key {
        int w = -1, h = -1, y_stride = 0, c_stride = 0;
        std::uint32_t cw = 0, ch = 0;
        int rotation = 0;
        bool mirror = false;
        bool operator==(const Key&) const = default;
    };
    Key key;
    std::uint32_t out_w = 0, out_h = 0, left = 0, top = 0;
    // Sample offsets split into a part from the output row and one from the column.
    std::vector<std::size_t> luma_row, luma_col, chroma_row, chroma_col;
    // Rows in the making (transposed columns; gathered or widened rows), kept from picture to picture.
    Bytes strip, lines;
};

// Rotates (quarter turns clockwise), mirrors, scales with the aspect ratio
// kept and centres the picture on black; overwrites the whole camera picture.
void compose_camera_picture(const Picture& pic, int rotation, bool mirror, CameraPicture& out, ComposeMaps& maps);
void compose_camera_picture(const Picture& pic, int rotation, bool mirror, CameraPicture& out);

// What the camera device takes: tight I420 planes (Y, then U and V of
// (width + 1) / 2 × (height + 1) / 2) in BT.601 limited range.
struct CameraI420 {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Bytes planes;
};

// The same composition straight into the device's I420, the change of
// colour matrix done on YUV: within 1 of each sample that the BGR picture
// converted to I420 gives, wherever that picture's colours were not clipped.
void compose_camera_i420(const Picture& pic, int rotation, bool mirror, CameraI420& out, ComposeMaps& maps);

// The dark gradient with the logo centred, shown while no video arrives.
CameraPicture build_idle_picture(std::uint32_t cw, std::uint32_t ch, const RgbaImage* logo);

// The program's logo, decoded once; none when it cannot be decoded. Qt's
// image plugins belong to the thread that decodes it first: that should be
// one that outlives the others (the program's GUI thread).
const RgbaImage* logo();

}  // namespace torvi::video
