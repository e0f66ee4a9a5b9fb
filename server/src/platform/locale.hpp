#pragma once

#include <optional>
#include <string>

namespace torvi::platform {

// The user's interface language tag as the session gives it ("pt_BR.UTF-8",
// "fr", "en"...), from LANGUAGE, LC_ALL, LC_MESSAGES and LANG in that order.
// "C" and "POSIX" mean English. None when nothing is set.
std::optional<std::string> ui_language_tag();

}  // namespace torvi::platform
