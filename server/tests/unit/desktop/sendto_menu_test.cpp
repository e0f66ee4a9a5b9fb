// Where this desktop's file manager shows the send entry, as the Files page
// names it: by the desktop, only once the entry is written, in the window's
// language with the entry's name as written.
#include "base/i18n.hpp"
#include "desktop/sendto.hpp"
#include "desktop/sendto_menu.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace fs = std::filesystem;
namespace st = torvi::sendto;

namespace {

// Sets a variable for the test and puts the old value back.
class EnvVar {
public:
    EnvVar(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) saved_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~EnvVar() {
        if (saved_) setenv(name_, saved_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> saved_;
};

TEST(SendToMenu, TheDesktopsFileManager) {
    struct Case {
        const char* desktop;
        st::MenuPlace place;
    };
    const Case cases[] = {
        {"GNOME", st::MenuPlace::Scripts},
        {"ubuntu:GNOME", st::MenuPlace::Scripts},
        {"X-Cinnamon", st::MenuPlace::TopLevel},
        {"MATE", st::MenuPlace::TopLevel},
        {"LXQt", st::MenuPlace::TopLevel},
        {"KDE", st::MenuPlace::TopLevel},  // Dolphin shows a lone action there
        {"XFCE", st::MenuPlace::SendTo},   // Thunar
        {"LXDE", st::MenuPlace::None},     // PCManFM
        {"Unknown:XFCE", st::MenuPlace::SendTo},
        {"Hyprland", st::MenuPlace::None},
        {"", st::MenuPlace::None},
    };
    for (const auto& c : cases) EXPECT_EQ(st::menu_place(c.desktop), c.place) << c.desktop;
}

TEST(SendToMenu, PathInTheWindowsLanguageWithTheWrittenName) {
    struct Case {
        const char* lang;
        st::MenuPlace place;
        const char* want;
    };
    const Case cases[] = {
        {"pt", st::MenuPlace::Scripts, "Scripts → Torvi (celular)"},
        {"en", st::MenuPlace::Scripts, "Scripts → Torvi (celular)"},  // the script's file name
        {"pt", st::MenuPlace::SendTo, "Enviar para → Enviar ao celular pelo Torvi"},
        {"en", st::MenuPlace::SendTo, "Send To → Enviar ao celular pelo Torvi"},  // written in Portuguese
        {"es", st::MenuPlace::SendTo, "Enviar a → Enviar ao celular pelo Torvi"},
        {"fr", st::MenuPlace::SendTo, "Envoyer vers → Enviar ao celular pelo Torvi"},
        {"en", st::MenuPlace::TopLevel, "Enviar ao celular pelo Torvi"},
        {"en", st::MenuPlace::None, ""},
    };
    for (const auto& c : cases) {
        torvi::i18n::init_language(c.lang);
        EXPECT_EQ(st::menu_path(c.place, "Enviar ao celular pelo Torvi"), c.want) << c.lang;
    }
    torvi::i18n::init_language("pt");
}

TEST(SendToMenu, NamedOnlyOnceWritten) {
    torvi::test::TempHome home;
    const fs::path data = home.root() / "data";
    EnvVar data_home("XDG_DATA_HOME", data.string());
    EnvVar desktop("XDG_CURRENT_DESKTOP", "GNOME");
    EXPECT_EQ(st::written_menu_place(), st::MenuPlace::None);
    st::write_entries();
    EXPECT_EQ(st::written_menu_place(), st::MenuPlace::Scripts);
    struct Case {
        const char* desktop;
        st::MenuPlace place;
    };
    for (const Case c : {Case{"XFCE", st::MenuPlace::SendTo}, Case{"KDE", st::MenuPlace::TopLevel},
                         Case{"MATE", st::MenuPlace::TopLevel}, Case{"LXDE", st::MenuPlace::None}}) {
        EnvVar other("XDG_CURRENT_DESKTOP", c.desktop);
        EXPECT_EQ(st::written_menu_place(), c.place) << c.desktop;
    }
    // Each desktop names the entry only where its own file manager's is.
    fs::remove(data / "kio" / "servicemenus" / "torvi-send.desktop");
    {
        EnvVar kde("XDG_CURRENT_DESKTOP", "KDE");
        EXPECT_EQ(st::written_menu_place(), st::MenuPlace::None);
    }
    st::remove_entries();
    EXPECT_EQ(st::written_menu_place(), st::MenuPlace::None);
}

}  // namespace
