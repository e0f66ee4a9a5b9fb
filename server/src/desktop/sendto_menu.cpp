#include "desktop/sendto_menu.hpp"

#include "base/i18n.hpp"
#include "desktop/sendto.hpp"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>

namespace torvi::sendto {

namespace fs = std::filesystem;

namespace {

// The entry of entries() that the place's file manager reads.
std::string_view entry_folder(MenuPlace place) {
    switch (place) {
        case MenuPlace::Scripts: return "nautilus";
        case MenuPlace::Actions: return "kio";
        case MenuPlace::TopLevel: break;
        case MenuPlace::None: return {};
    }
    return {};
}

std::optional<Entry> entry_of(std::string_view folder) {
    for (auto& e : entries("/", ""))
        if (!folder.empty() && e.path.begin()->native() == folder) return e;
    return std::nullopt;
}

}  // namespace

MenuPlace menu_place(std::string_view desktops) {
    while (!desktops.empty()) {
        const auto colon = desktops.find(':');
        const std::string_view d = desktops.substr(0, colon);
        desktops.remove_prefix(colon == std::string_view::npos ? desktops.size() : colon + 1);
        if (d == "GNOME" || d == "Unity" || d == "ubuntu") return MenuPlace::Scripts;
        if (d == "KDE") return MenuPlace::Actions;
        if (d == "X-Cinnamon" || d == "Cinnamon" || d == "MATE" || d == "LXQt") return MenuPlace::TopLevel;
        if (d == "XFCE" || d == "LXDE") return MenuPlace::None;
    }
    return MenuPlace::None;
}

MenuPlace written_menu_place() {
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    const MenuPlace place = menu_place(desktop ? desktop : "");
    const auto data = data_folder();
    if (place == MenuPlace::None || !data) return MenuPlace::None;
    // Nemo, Caja and PCManFM-Qt each read their own folder: any of them will do.
    std::error_code ec;
    for (const auto& e : entries("/", "")) {
        const auto folder = e.path.begin()->native();
        const bool read_here = place == MenuPlace::TopLevel ? folder == "nemo" || folder == "file-manager"
                                                             : folder == entry_folder(place);
        if (read_here && fs::is_regular_file(*data / e.path, ec)) return place;
    }
    return MenuPlace::None;
}

std::string menu_path(MenuPlace place, std::string_view label) {
    switch (place) {
        case MenuPlace::Scripts: {
            const auto script = entry_of(entry_folder(place));
            return i18n::tr_fill("Scripts → {}", script ? script->path.filename().string() : std::string());
        }
        case MenuPlace::Actions: return i18n::tr_fill("Ações → {}", label);
        case MenuPlace::TopLevel: return std::string(label);
        case MenuPlace::None: break;
    }
    return {};
}

}  // namespace torvi::sendto
