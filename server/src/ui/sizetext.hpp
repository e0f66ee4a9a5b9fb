// Byte counts as the window shows them.
#pragma once

#include <cstdint>
#include <string>

namespace torvi::ui {

// "512 B", "12 KB", "3,4 MB", "1,25 GB" (the separator of the current language).
std::string format_size_mib(std::uint64_t bytes);

}  // namespace torvi::ui
