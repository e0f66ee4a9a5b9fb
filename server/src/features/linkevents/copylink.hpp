// The link copied on the PC, opened on the phone.
#pragma once

#include "desktop/clipboard.hpp"
#include "link/linkstate.hpp"

#include <cstdint>
#include <expected>
#include <string>

namespace torvi::linkwin {

// Sends the first web link of the clipboard text to the phone. The value is
// the activity text (untranslated), the error a Portuguese failure text.
std::expected<std::string, std::string> open_copied_link_on_phone(link::LinkState& link,
                                                                  clipboard::Clipboard& clip,
                                                                  std::uint32_t app_version_code);

}  // namespace torvi::linkwin
