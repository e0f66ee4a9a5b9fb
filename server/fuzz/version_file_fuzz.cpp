// The phone-app package's version file, as read beside the package.
#include "update/phone_app.hpp"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto v = torvi::update::parse_version_file(text)) {
        if (v->first.empty() || v->first.size() > size) std::abort();
        if (text.find(v->first) == std::string_view::npos) std::abort();
    }
    return 0;
}
