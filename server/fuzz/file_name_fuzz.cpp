// Any name from the phone becomes one safe, non-empty base name.
#include "base/utf8.hpp"
#include "link/filenames.hpp"

#include <cstdlib>
#include <string_view>

using torvi::filenames::sanitize_file_name;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string name = sanitize_file_name({reinterpret_cast<const char*>(data), size});
    if (name.empty() || name == "." || name == ".." || name.size() > 181) std::abort();
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || std::string_view("<>:\"/\\|?*").find(static_cast<char>(c)) != std::string_view::npos)
            std::abort();
    if (!torvi::utf8::valid(name)) std::abort();
    if (sanitize_file_name(name).empty()) std::abort();
    return 0;
}
