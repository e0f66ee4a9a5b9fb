// The link copied on the PC, opened on the phone.
#pragma once

#include "desktop/clipboard.hpp"
#include "link/linkstate.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace torvi::linkwin {

// Whether a link may be opened on the phone now: a link session and an app
// new enough; the error a Portuguese failure text.
std::expected<void, std::string> can_open_copied_link(link::LinkState& link, std::uint32_t app_version_code);
// Hands the first web link of the clipboard's text to `post`; the value is
// the activity text (untranslated), the error a Portuguese failure text.
std::expected<std::string, std::string> open_link_of_text(const std::optional<std::string>& text,
                                                          const link::Post& post);
// Both, reading the clipboard and waiting for room on the link. The value is
// the activity text (untranslated), the error a Portuguese failure text.
std::expected<std::string, std::string> open_copied_link_on_phone(link::LinkState& link,
                                                                  clipboard::Clipboard& clip,
                                                                  std::uint32_t app_version_code);

}  // namespace torvi::linkwin
