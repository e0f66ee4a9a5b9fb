// The phone's remote input records: mouse, wheel, buttons, keys and text.
#include "base/utf8_bytes.hpp"
#include "link/protocol_sealed.hpp"

#include <cstdlib>
#include <variant>

namespace p = torvi::protocol;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto r = p::parse_remote_input({data, size});
    if (!r) return 0;
    // Every event takes at least its letter.
    if (size < p::remote_input_min || r->events.size() > size - p::remote_input_min) std::abort();
    // Text reaches the input device as valid UTF-8.
    for (const auto& e : r->events) {
        const auto* t = std::get_if<p::ev::Text>(&e);
        if (t && !torvi::utf8::is_valid_utf8(p::as_bytes(t->text))) std::abort();
    }
    return 0;
}
