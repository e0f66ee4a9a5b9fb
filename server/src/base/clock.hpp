// Local clock stamps, as the activity feed and the log show them.
#pragma once

#include <ctime>
#include <string>

namespace torvi::clock {

struct LocalStamp {
    std::string time;  // "HH:MM", 24-hour clock
    std::string date;  // "YYYY-MM-DD"
};

// Both texts from one reading of the local clock. Never fails.
LocalStamp local_timestamp();

// The formatting of local_timestamp, for a broken-down local time.
LocalStamp format_local(const std::tm& t);

}  // namespace torvi::clock
