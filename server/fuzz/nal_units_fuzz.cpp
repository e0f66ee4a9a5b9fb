// The H.264 stream split into its NAL units, and the decoder fed with it.
#include "video/mp4.hpp"
#include "video/video.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const torvi::protocol::ByteView stream(data, size);
    for (const auto unit : torvi::mp4::split_nal_units(stream))
        if (unit.data() < data || unit.data() + unit.size() > data + size) std::abort();

    static auto decoder = torvi::video::create_decoder();
    if (!decoder) return 0;
    if (const auto picture = decoder->decode(stream); picture && *picture) {
        const auto& p = **picture;
        if (p.width <= 0 || p.height <= 0 || !p.y || p.y_stride < p.width) std::abort();
    }
    return 0;
}
