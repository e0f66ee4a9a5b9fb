#include "core/phonefs.hpp"

namespace torvi::phonefs {

std::uint32_t note_request() { return 1; }
void set_error(std::string) {}
std::string join_path(std::string_view base, std::string_view name) {
    return std::string(base) + "/" + std::string(name);
}
std::optional<std::pair<std::string, bool>> entry_path(std::size_t) { return std::nullopt; }
PhoneBrowserState browser_state(std::chrono::milliseconds) { return {}; }
void apply_listing(const link::feature::PhoneFolderListing&) {}
void link_lost() {}
void request_phone_folder(link::LinkState&, const std::string&) {}

}  // namespace torvi::phonefs
