// The bodies a local `--send` or `--notify` client writes after its preamble;
// the first byte picks which.
#include "link/link.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const torvi::protocol::ByteView body(data + 1, size - 1);
    if (data[0] & 1) {
        std::size_t total = 0;
        for (const auto& p : torvi::link::parse_send_body(body)) total += p.size();
        if (total > 3 * body.size()) std::abort();
    } else {
        const auto n = torvi::link::parse_notice_body(body);
        if (n.title.size() + n.body.size() > 3 * body.size()) std::abort();
    }
    return 0;
}
