// A stream of VideoFragment datagrams (each u16 length-prefixed in the input)
// through one assembler.
#include "video/video.hpp"

#include <algorithm>
#include <cstdlib>

namespace video = torvi::video;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    video::FragmentAssembler a;
    std::size_t at = 0;
    while (at + 2 <= size) {
        std::size_t n = data[at] | (data[at + 1] << 8);
        at += 2;
        n = std::min(n, size - at);
        const auto unit = video::add_datagram(a, {data + at, n});
        at += n;
        if (a.slots.size() != video::default_slots) std::abort();
        for (const auto& s : a.slots) {
            if (!s.in_use) continue;
            if (s.count == 0 || s.count > video::max_fragment_count || s.got >= s.count) std::abort();
            if (s.seen.size() != s.count || s.parts.size() < s.count) std::abort();
        }
        if (unit && a.key_request) std::abort();
    }
    return 0;
}
