// The names the phone gives its files, made safe to create here.
#pragma once

#include <string>
#include <string_view>

namespace torvi::filenames {

inline constexpr std::string_view fallback_file_name = "arquivo";

// A non-empty name that can be created as a file inside a folder, on Windows
// and here: no separators, no control or reserved characters, no device name.
std::string sanitize_file_name(std::string_view name);

}  // namespace torvi::filenames
