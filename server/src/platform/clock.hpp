// The local time zone.
#pragma once

#include <ctime>

namespace torvi::platform {

// `t` broken down in the local time zone; 1970-01-01 00:00 when it cannot be.
std::tm local_time(std::time_t t);

// Local time minus UTC at `t`, in seconds; 0 when it cannot be told.
long utc_offset_seconds(std::time_t t);

}  // namespace torvi::platform
