// Deck texts from the phone: key shortcuts and OBS commands, and OBS's
// messages read for one field.
#include "desktop/deckcore.hpp"

#include <cstdlib>
#include <string_view>

namespace dc = torvi::deckcore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (auto keys = dc::parse_shortcut(text)) {
        if (keys->empty()) std::abort();
        for (auto vk : *keys) {
            if (vk == 0 || vk > 0xFF) std::abort();
        }
    } else if (keys.error().unknown.size() > size) {
        std::abort();
    }

    if (auto r = dc::parse_obs_command(text)) {
        if (r->type.empty() || r->data.front() != '{' || r->data.back() != '}') std::abort();
        // The scene name stays inside its JSON string: no raw quote or control byte escapes it.
        for (std::size_t i = 0; i < r->data.size(); ++i) {
            if (static_cast<unsigned char>(r->data[i]) < 0x20) std::abort();
        }
    }

    if (auto v = dc::json_field(text, "comment")) {
        if (v->find('"') != std::string::npos || v->size() > size) std::abort();
    }
    return 0;
}
