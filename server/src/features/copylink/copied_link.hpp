// Links between the two: the one copied on the PC opened on the phone, on
// the window's click or the phone's request, and the phone's opened on the PC.
#pragma once

#include "desktop/clipboard.hpp"
#include "features/unit.hpp"
#include "link/linkstate.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace torvi::copylink {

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

// What the link-events thread opens links through; filled before it starts.
struct Context {
    std::shared_ptr<link::LinkState> link;
    std::shared_ptr<clipboard::Clipboard> clipboard;
    // The phone app's version code as the core publishes it.
    std::function<std::uint32_t()> app_version;
    std::function<std::expected<void, std::string>(const std::string&)> open;
};

// A link the phone sent is opened when the text is that one web link; the
// phone's request for the copied link is answered with it or the error.
void add_link_events(features::Registry& routes, const std::shared_ptr<const Context>& ctx);

}  // namespace torvi::copylink
