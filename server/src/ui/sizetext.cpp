#include "ui/sizetext.hpp"

#include "core/i18n.hpp"

namespace torvi::ui {

std::string format_size_mib(std::uint64_t bytes) {
    constexpr std::uint64_t kib = 1024, mib = kib * 1024, gib = mib * 1024;
    if (bytes < kib) return std::to_string(bytes) + " B";
    if (bytes < mib) return i18n::format_decimal(static_cast<double>(bytes) / static_cast<double>(kib), 0) + " KB";
    if (bytes < gib) return i18n::format_decimal(static_cast<double>(bytes) / static_cast<double>(mib), 1) + " MB";
    return i18n::format_decimal(static_cast<double>(bytes) / static_cast<double>(gib), 2) + " GB";
}

}  // namespace torvi::ui
