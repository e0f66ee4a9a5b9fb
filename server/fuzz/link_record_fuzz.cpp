// The phone's link payloads: the first byte picks the kind, the rest is its
// payload; every reader must stay inside it and keep its limits.
#include "link/kinds.hpp"

#include <cstdlib>

namespace lk = torvi::link;
namespace proto = torvi::protocol;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const proto::ByteView payload(data + 1, size - 1);
    const auto n = lk::parse_notification(payload);
    if (n.actions.size() > lk::max_actions || n.icon.size() > lk::max_icon) std::abort();
    if (n.key && (n.key->empty() || n.key->size() > 64 * 3)) std::abort();
    if (n.app_id && (n.app_id->empty() || n.app_id->front() == '.')) std::abort();
    if (auto l = lk::parse_folder_listing(payload)) {
        for (const auto& e : l->entries)
            if (e.name.empty() || e.name == "." || e.name == ".." || e.name.find_first_of("/\\") != std::string::npos)
                std::abort();
    }
    (void)lk::parse_file_reply(data[0], payload);
    (void)lk::parse_phone_event(data[0], payload);
    return 0;
}
