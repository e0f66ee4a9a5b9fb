// VideoConfig from any datagram: every field lands in its range.
#include "link/protocol.hpp"

#include <cstdlib>

namespace proto = torvi::protocol;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto c = proto::parse_video_config({data, size});
    if (!c) return 0;
    if (c->width < 160 || c->width > 1920 || c->width % 4 || c->height < 120 || c->height > 1080 ||
        c->height % 4 || c->fps < 5 || c->fps > 60 || c->rotation > 3)
        std::abort();
    return 0;
}
