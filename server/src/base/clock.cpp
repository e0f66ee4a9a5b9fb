#include "base/clock.hpp"

#include "platform/clock.hpp"

#include <cstdio>

namespace torvi::clock {

LocalStamp format_local(const std::tm& t) {
    char time[16];
    char date[32];
    std::snprintf(time, sizeof time, "%02d:%02d", t.tm_hour, t.tm_min);
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
    return {time, date};
}

LocalStamp local_timestamp() { return format_local(platform::local_time(std::time(nullptr))); }

}  // namespace torvi::clock
