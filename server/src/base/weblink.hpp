// Web links in a text: the one a text holds, and the host it names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace torvi::weblink {

// The first http or https link in the text, or none.
std::optional<std::string> find_url(std::string_view text);

// The host part of a link (with any user information and port): what follows
// the first "://" up to the next "://", '/', '?' or '#'; the whole text
// without "://".
std::string_view host_part(std::string_view text);

}  // namespace torvi::weblink
