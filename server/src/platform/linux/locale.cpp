#include "platform/locale.hpp"

#include <cstdlib>

namespace torvi::platform {

std::optional<std::string> ui_language_tag() {
    for (const char* var : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        if (!v || !*v) continue;
        std::string tag(v);
        if (std::string_view(var) == "LANGUAGE") {
            // A priority list: the first entry decides.
            tag = tag.substr(0, tag.find(':'));
            if (tag.empty()) continue;
        }
        if (tag == "C" || tag == "POSIX" || tag.rfind("C.", 0) == 0) return std::string("en");
        return tag;
    }
    return std::nullopt;
}

}  // namespace torvi::platform
