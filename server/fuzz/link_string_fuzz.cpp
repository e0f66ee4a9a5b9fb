// Link strings read back to back from a payload, and web links picked out of
// the same bytes taken as text.
#include "base/utf8_bytes.hpp"
#include "base/weblink.hpp"
#include "link/linkstr.hpp"

#include <cstdlib>
#include <string_view>

namespace ls = torvi::linkstr;
namespace proto = torvi::protocol;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const proto::ByteView payload(data, size);
    std::size_t at = 0;
    while (auto s = ls::read_str(payload, at)) {
        if (!torvi::utf8::is_valid_utf8(proto::as_bytes(*s)) || at > size) std::abort();
    }

    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto url = torvi::weblink::find_url(text)) {
        if (url->size() > 2048 || text.find(*url) == std::string_view::npos || url->find("://") == std::string::npos)
            std::abort();
    }

    proto::Bytes out;
    ls::write_str(out, text);
    std::size_t back = 0;
    const auto again = ls::read_str(out, back);
    if (!again || out.size() - 2 > ls::max_str || back != out.size()) std::abort();
    return 0;
}
