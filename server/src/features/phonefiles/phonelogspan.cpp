// Apart from the rest of the phone log handling so that the fuzz build,
// which has no features layer, can take it.
#include "features/phonefiles/phonelog.hpp"
#include "update/diagpc.hpp"

#include <cmath>

namespace torvi::phonelog {

std::optional<Span> recording_span(std::string_view json) {
    const auto start = diagpc::json_number(json, "\"started_at_epoch_ms\":");
    const double duration = diagpc::json_number(json, "\"duration_s\":").value_or(default_duration_s);
    // Only finite values in range are converted: anything else has no span.
    if (!start || !std::isfinite(*start) || *start < 1 || *start > static_cast<double>(max_start_ms)) return std::nullopt;
    if (!std::isfinite(duration) || duration < 0 || duration > max_duration_s) return std::nullopt;
    Span s;
    s.start_ms = static_cast<std::int64_t>(*start);
    s.end_ms = s.start_ms + static_cast<std::int64_t>(duration * 1000);
    return s;
}

}  // namespace torvi::phonelog
