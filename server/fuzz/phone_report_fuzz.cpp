// The phone's memory, storage and network report.
#include "link/protocol_sealed.hpp"

#include <cstdlib>

namespace p = torvi::protocol;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto r = p::parse_phone_report({data, size});
    if (!r) {
        if (size >= p::phone_report_min) std::abort();
        return 0;
    }
    if (r->memory_used_percent > 100 || r->thermal_state > 6) std::abort();
    if (size < p::phone_report_full && (r->memory_total_known || r->link_mbps != 0 || r->on_usb)) std::abort();
    return 0;
}
