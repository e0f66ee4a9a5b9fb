// The update manifest from the download server.
#include "update/manifest.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto m = torvi::appupdate::parse_manifest(text);
    if (!m) return 0;
    if (m->version.empty() || m->version.size() > size) std::abort();
    return 0;
}
