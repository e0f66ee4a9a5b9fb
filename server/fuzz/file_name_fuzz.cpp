// Any name from the phone becomes one safe, non-empty base name.
#include "link/linkcore.hpp"

#include <cstdlib>
#include <string_view>

namespace lc = torvi::linkcore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string name = lc::sanitize_file_name({reinterpret_cast<const char*>(data), size});
    if (name.empty() || name == "." || name == ".." || name.size() > 181) std::abort();
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || std::string_view("<>:\"/\\|?*").find(static_cast<char>(c)) != std::string_view::npos)
            std::abort();
    if (!lc::is_valid_utf8(torvi::protocol::as_bytes(name))) std::abort();
    if (lc::sanitize_file_name(name).empty()) std::abort();
    return 0;
}
