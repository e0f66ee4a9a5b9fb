#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace torvi::platform {

// The user's interface language tag as the session gives it ("pt_BR.UTF-8",
// "fr", "en"...), from LANGUAGE, LC_ALL, LC_MESSAGES and LANG in that order.
// "C" and "POSIX" mean English. None when nothing is set.
std::optional<std::string> ui_language_tag();

// The UTF-8 text with its first character in upper case by the full Unicode
// mapping ("ß" becomes "SS"), whatever the process locale; the rest, and a
// text that does not start with a valid character, unchanged.
std::string upper_first(std::string_view text);

}  // namespace torvi::platform
