#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace torvi::platform {

// The user's interface language tag as the session gives it ("pt_BR.UTF-8",
// "fr", "en"...), from LANGUAGE, LC_ALL, LC_MESSAGES and LANG in that order.
// "C" and "POSIX" mean English. None when nothing is set.
std::optional<std::string> ui_language_tag();

// The local wall-clock time now, broken down; 1970-01-01 00:00 when the time
// zone cannot be applied.
std::tm local_time_now();

}  // namespace torvi::platform
