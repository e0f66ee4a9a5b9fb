// Where the desktop's own file manager shows the entry sendto wrote, so the
// window can name it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace torvi::sendto {

enum class MenuPlace : std::uint8_t {
    None,      // a file manager that reads none of the entries (PCManFM), or unknown
    Scripts,   // Nautilus: the Scripts submenu, under the script's file name
    TopLevel,  // Nemo, Caja, PCManFM-Qt, Dolphin: the entry itself
    SendTo,    // Thunar: the Send To submenu
};

// The file manager of $XDG_CURRENT_DESKTOP (colon-separated, most specific
// first), as its desktop ships it.
MenuPlace menu_place(std::string_view current_desktop);

// The place for this session, if its entry is in the data folder now.
MenuPlace written_menu_place();

// The menu path the window shows after "right click →", in the current
// language; `label` is the entry's name as it was written. Empty for None.
std::string menu_path(MenuPlace place, std::string_view label);

}  // namespace torvi::sendto
