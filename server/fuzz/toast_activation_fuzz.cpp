// A click on a toast as the notification service reports it: its action
// arguments, a NUL, and the typed reply.
#include "desktop/notify.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    const auto nul = all.find('\0');
    const std::string_view args = all.substr(0, nul);
    const std::string_view typed = nul == std::string_view::npos ? std::string_view() : all.substr(nul + 1);
    const auto act = torvi::notify::parse_activation(args, typed);
    if (!act) return 0;
    if (const auto* r = std::get_if<torvi::notify::action::Reply>(&*act); r && (r->key.empty() || r->text.empty()))
        std::abort();
    return 0;
}
