// The phone's remote input records: mouse, wheel, buttons, keys and text.
#include "core/sealed.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto r = torvi::main::parse_remote_input({data, size});
    if (!r) return 0;
    // Every event takes at least its letter.
    if (size < 4 || r->events.size() > size - 4) std::abort();
    return 0;
}
