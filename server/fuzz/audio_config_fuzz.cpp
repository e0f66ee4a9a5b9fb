// AudioConfig from any datagram: never invalid past 14 bytes, always in range.
#include "link/protocol.hpp"

#include <cstdlib>

namespace proto = torvi::protocol;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto cfg = proto::parse_audio_config({data, size});
    if (!cfg) return 0;
    const std::uint8_t u = cfg->frame_units;
    if (size < proto::audio_config_min || cfg->bitrate < proto::min_bitrate || cfg->bitrate > proto::max_bitrate ||
        !(u == 1 || u == 2 || u == 4 || u == 8) || (cfg->pcm && u > 2) || cfg->complexity > 10 || cfg->mode > 3)
        std::abort();
    if (proto::describe_audio_config(*cfg).empty()) std::abort();
    return 0;
}
