#include "desktop/sendto_menu.hpp"

#include "base/i18n.hpp"
#include "desktop/sendto.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

namespace torvi::sendto {

namespace fs = std::filesystem;

namespace {

// Where a desktop's file manager shows the entry, and the folders of
// entries() it reads, any of which will do.
struct Reader {
    MenuPlace place = MenuPlace::None;
    std::vector<std::string_view> folders;
};

Reader reader(std::string_view desktops) {
    while (!desktops.empty()) {
        const auto colon = desktops.find(':');
        const std::string_view d = desktops.substr(0, colon);
        desktops.remove_prefix(colon == std::string_view::npos ? desktops.size() : colon + 1);
        if (d == "GNOME" || d == "Unity" || d == "ubuntu") return {MenuPlace::Scripts, {"nautilus"}};
        // Dolphin shows a service menu's single action at the top level.
        if (d == "KDE") return {MenuPlace::TopLevel, {"kio"}};
        if (d == "X-Cinnamon" || d == "Cinnamon" || d == "MATE" || d == "LXQt")
            return {MenuPlace::TopLevel, {"nemo", "file-manager"}};
        if (d == "XFCE") return {MenuPlace::SendTo, {"Thunar"}};
        if (d == "LXDE") return {};
    }
    return {};
}

}  // namespace

MenuPlace menu_place(std::string_view desktops) { return reader(desktops).place; }

MenuPlace written_menu_place() {
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    const Reader r = reader(desktop ? desktop : "");
    const auto data = data_folder();
    if (r.place == MenuPlace::None || !data) return MenuPlace::None;
    std::error_code ec;
    for (const auto& e : entries("/", "")) {
        const bool read_here = std::ranges::find(r.folders, e.path.begin()->native()) != r.folders.end();
        if (read_here && fs::is_regular_file(*data / e.path, ec)) return r.place;
    }
    return MenuPlace::None;
}

std::string menu_path(MenuPlace place, std::string_view label) {
    switch (place) {
        case MenuPlace::Scripts: {
            std::string script;
            for (const auto& e : entries("/", ""))
                if (e.path.begin()->native() == "nautilus") script = e.path.filename().string();
            return i18n::tr_fill("Scripts → {}", script);
        }
        // Thunar's own words for its submenu, as its translations give them.
        case MenuPlace::SendTo: return i18n::tr_fill("Enviar para → {}", label);
        case MenuPlace::TopLevel: return std::string(label);
        case MenuPlace::None: break;
    }
    return {};
}

}  // namespace torvi::sendto
