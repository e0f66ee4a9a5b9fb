// A stream of fragments (each u16 length-prefixed in the input) through one
// reassembly state.
#include "link/protocol.hpp"

#include <cstdlib>

namespace proto = torvi::protocol;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    proto::FragmentAssembly st;
    std::size_t at = 0;
    while (at + 2 <= size) {
        std::size_t n = data[at] | (data[at + 1] << 8);
        at += 2;
        n = std::min(n, size - at);
        const auto text = proto::reassemble_fragment(st, {data + at, n});
        at += n;
        if (st.buffer.size() != st.total || st.received_count > st.received.size()) std::abort();
        if (text && st.received_count != st.received.size()) std::abort();
    }
    return 0;
}
