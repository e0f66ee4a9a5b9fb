// The phone's small UDP requests from any datagram: what a parser accepts is
// in range, and a Pong echoes the Ping's stamp.
#include "link/protocol.hpp"

#include <algorithm>
#include <cstdlib>

namespace proto = torvi::protocol;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const proto::ByteView d{data, size};
    if (auto p = proto::parse_ping(d)) {
        const auto pong = proto::build_pong(*p);
        if (pong.size() != 12 || !std::equal(pong.begin() + 4, pong.end(), d.begin() + 4)) std::abort();
    }
    if (auto m = proto::parse_media_command(d); m && (m->action < 1 || m->action > 8)) std::abort();
    (void)proto::parse_album_art_request(d);
    if (auto m = proto::parse_mixer_set(d); m && ((m->volume && *m->volume > 100) || m->mute > 2)) std::abort();
    (void)proto::parse_mic_state(d);
    (void)proto::parse_stream_control(d);
    return 0;
}
