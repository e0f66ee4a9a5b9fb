// The window's callbacks turned into commands for the core, and the few that
// act on the GUI thread itself (links, language, start at login, quit).
#pragma once

#include "base/chan.hpp"
#include "link/feature_event.hpp"
#include "ui/commands.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvi::ui {

class WindowRoot;

// What the phone-folder browser holds, as far as the window needs it.
struct PhoneBrowserView {
    bool has_entries = false;
    bool has_error = false;
    std::string path;
    std::uint64_t revision = 0;
    std::vector<link::PhoneEntry> entries;
};

struct CallbackContext {
    chan::Sender<UiCommand> commands;
    std::function<PhoneBrowserView()> phone_browser;
    std::function<void(const std::string&)> open_url;
    std::function<void(bool)> set_autostart;
    std::function<void(const std::string&)> change_language;
    std::function<void()> quit;
};

// Connects every bridge callback of the root once. A send after the core is
// gone is dropped.
void connect_callbacks(WindowRoot& root, CallbackContext ctx);

// The address to open for an open_link request: an "https://" link, localized,
// or the owner's support mail address; none for anything else.
std::optional<std::string> link_to_open(std::string_view url);

// The code of a "ddd ddd" pairing text; none when it holds no code.
std::optional<std::uint32_t> pairing_code_of(std::string_view text);

// Browse when the listing is empty or failed, else reload it.
UiCommand phone_browser_command(const PhoneBrowserView& view);

}  // namespace torvi::ui
