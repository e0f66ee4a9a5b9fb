#include "platform/clock.hpp"

#include <time.h>

namespace torvi::platform {

std::tm local_time(std::time_t t) {
    std::tm out{};
    if (!localtime_r(&t, &out)) {
        out = std::tm{};
        out.tm_mday = 1;
        out.tm_year = 70;
    }
    return out;
}

long utc_offset_seconds(std::time_t t) {
    std::tm out{};
    return localtime_r(&t, &out) ? out.tm_gmtoff : 0;
}

}  // namespace torvi::platform
