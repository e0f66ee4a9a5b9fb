// Link strings read back to back from a payload, and web links picked out of
// the same bytes taken as text.
#include "link/linkcore.hpp"

#include <cstdlib>
#include <string_view>

namespace lc = torvi::linkcore;
namespace proto = torvi::protocol;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const proto::ByteView payload(data, size);
    std::size_t at = 0;
    while (auto s = lc::read_str(payload, at)) {
        if (!lc::is_valid_utf8(proto::as_bytes(*s)) || at > size) std::abort();
    }

    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto url = lc::find_urls(text)) {
        if (url->size() > 2048 || text.find(*url) == std::string_view::npos || url->find("://") == std::string::npos)
            std::abort();
    }

    proto::Bytes out;
    lc::write_str(out, text);
    std::size_t back = 0;
    const auto again = lc::read_str(out, back);
    if (!again || out.size() - 2 > lc::max_str || back != out.size()) std::abort();
    return 0;
}
