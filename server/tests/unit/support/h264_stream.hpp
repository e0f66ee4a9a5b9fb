// A test H.264 stream made with OpenH264's encoder, its source pictures kept
// for comparison, and the phone's fragment datagrams built from it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace torvi::test {

struct EncodedFrame {
    std::vector<std::uint8_t> au;    // Annex-B access unit
    bool key = false;                // an IDR picture
    std::vector<std::uint8_t> i420;  // the picture given to the encoder
};

class H264Encoder {
public:
    H264Encoder(int width, int height, int bitrate = 8'000'000, float fps = 30);
    ~H264Encoder();
    H264Encoder(const H264Encoder&) = delete;
    H264Encoder& operator=(const H264Encoder&) = delete;

    explicit operator bool() const { return enc_ != nullptr; }
    // Frame `t` of the moving test picture; an IDR when `key`.
    EncodedFrame encode(int t, bool key);
    // A picture of the caller's (I420, tight planes).
    EncodedFrame encode_i420(std::vector<std::uint8_t> i420, int t, bool key);

private:
    struct Enc;
    Enc* enc_ = nullptr;
    int w_, h_;
};

// One flat colour, tight I420 planes.
std::vector<std::uint8_t> flat_i420(int width, int height, std::uint8_t y, std::uint8_t u, std::uint8_t v);

// Frames 0 .. count-1; frames listed in `keys` (and frame 0) are IDR pictures.
std::vector<EncodedFrame> encode_stream(int width, int height, int count, std::span<const int> keys);

// The moving test picture (I420, tight planes).
void fill_test_picture(std::vector<std::uint8_t>& i420, int width, int height, int t);

// Peak signal-to-noise ratio of two luma planes in dB.
double psnr(const std::uint8_t* a, int a_stride, const std::uint8_t* b, int b_stride, int width, int height);

// The access unit cut into VideoFragment datagrams of at most `max_payload` bytes.
std::vector<std::vector<std::uint8_t>> fragment(std::uint32_t frame_id, std::span<const std::uint8_t> au, bool key,
                                                std::size_t max_payload = 1200);

}  // namespace torvi::test
