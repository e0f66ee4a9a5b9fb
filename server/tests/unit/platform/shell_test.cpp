#include "platform/shell.hpp"
#include "platform/process.hpp"

#include "support/fake_bus.hpp"
#include "support/fake_file_manager.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using torvi::test::read_file;
using torvi::test::write_file;

namespace {


bool wait_for_file(const fs::path& p) {
    for (int i = 0; i < 200; ++i) {
        if (fs::exists(p) && !read_file(p).empty()) return true;
        std::this_thread::sleep_for(25ms);
    }
    return false;
}

// Programs named on PATH are replaced by scripts that write their arguments.
class Shell : public ::testing::Test {
protected:
    void SetUp() override {
        bin = home.root() / "bin";
        fs::create_directories(bin);
        old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
        if (const char* d = std::getenv("DBUS_SESSION_BUS_ADDRESS")) old_bus = d;
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (home.root() / "no-bus").string()).c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", old_path.c_str(), 1);
        if (old_bus)
            setenv("DBUS_SESSION_BUS_ADDRESS", old_bus->c_str(), 1);
        else
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
        unsetenv("XDG_CURRENT_DESKTOP");
    }
    // A fake program whose arguments end up in `out`, one per line.
    fs::path fake(const std::string& name) {
        const fs::path out = home.root() / (name + ".args");
        write_file(bin / name, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > " + out.string() + ".tmp\nmv " +
                                   out.string() + ".tmp " + out.string() + "\n");
        fs::permissions(bin / name, fs::perms::owner_all);
        return out;
    }

    torvi::test::TempHome home;
    fs::path bin;
    std::string old_path;
    std::optional<std::string> old_bus;
};

TEST(ShellText, FileUriEncodesWhatIsNotPlain) {
    EXPECT_EQ(torvi::platform::file_uri("/home/ana/Área de trabalho/a b#1.txt"),
              "file:///home/ana/%C3%81rea%20de%20trabalho/a%20b%231.txt");
    EXPECT_EQ(torvi::platform::file_uri("/x/y-z_1.~"), "file:///x/y-z_1.~");
}

TEST(ShellText, SoundSettingsFollowTheDesktop) {
    struct Case {
        const char* desktop;
        const char* program;  // nullptr: none known
        const char* argument;
    };
    const Case cases[] = {
        {"GNOME", "gnome-control-center", "sound"},
        {"ubuntu:GNOME", "gnome-control-center", "sound"},
        {"KDE", "systemsettings", "kcm_pulseaudio"},
        {"XFCE", "pavucontrol", ""},
        {"X-Cinnamon", "cinnamon-settings", "sound"},
        {"", nullptr, ""},
        {"sway", nullptr, ""},
    };
    for (const auto& c : cases) {
        const auto page = torvi::platform::sound_settings_page(c.desktop);
        ASSERT_EQ(page.has_value(), c.program != nullptr) << c.desktop;
        if (!page) continue;
        EXPECT_EQ(page->program, c.program) << c.desktop;
        EXPECT_EQ(page->argument, c.argument) << c.desktop;
    }
}

TEST_F(Shell, FoldersAndSoundSettingsStartTheirProgramWithOneArgument) {
    const auto xdg = fake("xdg-open");
    EXPECT_TRUE(torvi::platform::open_folder(home.root() / "a folder; rm -rf x"));
    ASSERT_TRUE(wait_for_file(xdg));
    EXPECT_EQ(read_file(xdg), (home.root() / "a folder; rm -rf x").string() + "\n");

    const auto gcc = fake("gnome-control-center");
    setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
    torvi::platform::open_sound_settings();
    ASSERT_TRUE(wait_for_file(gcc));
    EXPECT_EQ(read_file(gcc), "sound\n");
}

// The desktop's panel when it is there, else pavucontrol, else the reason.
TEST_F(Shell, SoundSettingsFallBackToPavucontrolThenSayWhy) {
    setenv("PATH", (bin.string() + ":/bin").c_str(), 1);  // the fakes and the basic tools
    setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
    const auto none = torvi::platform::open_sound_settings();
    ASSERT_FALSE(none);
    EXPECT_NE(none.error().find("pavucontrol"), std::string::npos) << none.error();

    const auto pavu = fake("pavucontrol");
    for (const char* desktop : {"GNOME", "sway", ""}) {
        SCOPED_TRACE(desktop);
        fs::remove(pavu);
        setenv("XDG_CURRENT_DESKTOP", desktop, 1);
        EXPECT_TRUE(torvi::platform::open_sound_settings());
        // pavucontrol is started without arguments: its file stays empty.
        for (int i = 0; i < 200 && !fs::exists(pavu); ++i) std::this_thread::sleep_for(25ms);
        ASSERT_TRUE(fs::exists(pavu));
        EXPECT_EQ(read_file(pavu), "");
    }
}

TEST_F(Shell, ShowInFolderOpensTheParentWithoutAFileManager) {
    const auto xdg = fake("xdg-open");
    const auto file = home.root() / "sub" / "foto.jpg";
    write_file(file, "x");
    torvi::platform::show_in_folder(file);
    ASSERT_TRUE(wait_for_file(xdg));
    EXPECT_EQ(read_file(xdg), (home.root() / "sub").string() + "\n");
}

// Neither a file manager nor an opener: the caller hears of it, once.
TEST_F(Shell, NothingToShowWithIsReported) {
    setenv("PATH", bin.c_str(), 1);
    EXPECT_FALSE(torvi::platform::open_folder(home.root()));
    const auto file = home.root() / "foto.jpg";
    write_file(file, "x");
    auto reports = std::make_shared<std::atomic<int>>(0);
    torvi::platform::show_in_folder(file, [reports] { ++*reports; });
    for (int i = 0; i < 200 && reports->load() == 0; ++i) std::this_thread::sleep_for(25ms);
    EXPECT_EQ(reports->load(), 1);
    // With an opener there is nothing to report.
    setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
    const auto xdg = fake("xdg-open");
    torvi::platform::show_in_folder(file, [reports] { ++*reports; });
    ASSERT_TRUE(wait_for_file(xdg));
    EXPECT_EQ(reports->load(), 1);
}

TEST_F(Shell, ShowInFolderAsksTheFileManagerToSelectTheFile) {
    const fs::path shown = home.root() / "shown";
    torvi::test::FakeBusService fm(home.root(), torvi::test::fake_file_manager, {shown.string()});
    TORVI_NEED(fm);
    const auto xdg = fake("xdg-open");
    setenv("DBUS_SESSION_BUS_ADDRESS", fm.address().c_str(), 1);
    const auto file = home.root() / "Área" / "a b.txt";
    write_file(file, "x");
    torvi::platform::show_in_folder(file);
    EXPECT_TRUE(wait_for_file(shown));
    EXPECT_EQ(read_file(shown), torvi::platform::file_uri(file) + "\n");
    EXPECT_FALSE(fs::exists(xdg)) << "no fallback when the file manager answered";
}

}  // namespace

namespace {

// An opener that exits with `code`, as xdg-open does when no program takes
// the type (4) or the file is missing (2).
class Openers : public Shell {
protected:
    void opener_exits(int code) {
        write_file(bin / "xdg-open", "#!/bin/sh\nexit " + std::to_string(code) + "\n");
        fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    }
};

}  // namespace

TEST_F(Openers, TheExitStatusIsTheVerdict) {
    const fs::path file = home.root() / "nota.txt";
    write_file(file, "x");
    for (const int code : {0, 2, 4}) {
        SCOPED_TRACE(code);
        opener_exits(code);
        const auto opened = torvi::platform::open_with_default(file.string());
        EXPECT_EQ(opened.has_value(), code == 0);
        if (!opened) {
            EXPECT_EQ(opened.error(), "xdg-open: " + std::to_string(code));
        }
        EXPECT_EQ(torvi::platform::open_folder(home.root()), code == 0);
    }
    // No opener at all.
    fs::remove(bin / "xdg-open");
    setenv("PATH", bin.c_str(), 1);
    EXPECT_FALSE(torvi::platform::open_with_default(file.string()));
}

// An opener that runs the program it found in the foreground has done its
// part once it is still running after the grace.
TEST_F(Openers, AStillRunningOpenerHasOpened) {
    const auto r = torvi::platform::run_and_wait_at_most("/bin/sh", {"-c", "sleep 5"}, 50ms);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, 0);
    EXPECT_EQ(torvi::platform::run_and_wait_at_most("/bin/sh", {"-c", "exit 3"}, 10s), 3);
}
