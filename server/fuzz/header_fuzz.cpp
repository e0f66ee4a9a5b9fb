// The header test and the type filter in front of the core's dispatch.
#include "link/protocol.hpp"

#include <cstdlib>

namespace proto = torvi::protocol;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const proto::ByteView d(data, size);
    const bool ok = proto::header_ok(d);
    const proto::PacketInfo* readable = proto::readable_type(d);
    if (readable && (!ok || readable->direction == proto::Direction::PcToPhone)) std::abort();
    const auto type = proto::accepted_type(d);
    if (type) {
        const proto::PacketInfo* info = proto::packet_info(static_cast<std::uint8_t>(*type));
        if (!ok || !info || info != readable || size < info->min_length) std::abort();
    }
    return 0;
}
