// The phone's log record (JSON) read for its start and duration.
#include "features/phonefiles/phonelog.hpp"

#include <cstdlib>
#include <string_view>

namespace pl = torvi::phonelog;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto span = pl::recording_span(text)) {
        if (span->start_ms < 1 || span->start_ms > pl::max_start_ms) std::abort();
        if (span->end_ms < span->start_ms || span->end_ms - span->start_ms > 3'600'000) std::abort();
    }
    return 0;
}
