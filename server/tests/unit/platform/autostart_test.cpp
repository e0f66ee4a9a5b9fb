// The login entry: written whole, removed, and an Exec line that the desktop
// reads back as the program's own argv whatever its path holds.
#include "platform/autostart.hpp"
#include "platform/process.hpp"
#include "support/temp_home.hpp"
#include "ui/autostart.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <sys/wait.h>

using namespace torvi;
namespace fs = std::filesystem;

namespace {

// The Desktop Entry reading of an Exec value, written from the rules: string
// escapes first, then quoted arguments with \" \` \$ \\ inside, and %% for %.
std::optional<std::vector<std::string>> split_exec(const std::string& value) {
    std::string exec;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            exec += value[i];
            continue;
        }
        const char e = value[++i];
        exec += e == 's' ? ' ' : e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
    }
    std::vector<std::string> argv;
    std::size_t i = 0;
    while (i < exec.size()) {
        if (exec[i] == ' ') {
            ++i;
            continue;
        }
        std::string arg;
        const bool quoted = exec[i] == '"';
        if (quoted) ++i;
        for (; i < exec.size(); ++i) {
            const char c = exec[i];
            if (quoted && c == '"') {
                ++i;
                break;
            }
            if (!quoted && c == ' ') break;
            if (quoted && c == '\\' && i + 1 < exec.size()) {
                arg += exec[++i];
            } else if (c == '%') {
                if (i + 1 >= exec.size() || exec[i + 1] != '%') return std::nullopt;  // a field code
                arg += '%';
                ++i;
            } else {
                arg += c;
            }
        }
        argv.push_back(arg);
    }
    return argv;
}

std::string exec_value(const std::string& entry) {
    const auto at = entry.find("\nExec=");
    if (at == std::string::npos) return {};
    const auto from = at + 6;
    return entry.substr(from, entry.find('\n', from) - from);
}

// desktop-file-validate's verdict: none when the tool is missing.
std::optional<bool> validates(const fs::path& file) {
    if (std::system("command -v desktop-file-validate >/dev/null 2>&1") != 0) return std::nullopt;
    const std::string cmd = "desktop-file-validate '" + file.string() + "' >/dev/null 2>&1";
    const int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) && WEXITSTATUS(rc) == 0;
}

TEST(Autostart, SwitchWritesRewritesAndRemovesTheEntry) {
    test::TempHome home;
    const fs::path entry = home.config() / "autostart" / "torvi-server.desktop";
    ASSERT_EQ(platform::autostart_entry_path(), entry);
    EXPECT_FALSE(platform::autostart_entry_exists());

    ui::set_autostart_shortcut(true);
    ASSERT_TRUE(fs::exists(entry));
    const std::string first = test::read_file(entry);
    EXPECT_EQ(split_exec(exec_value(first)), (std::vector<std::string>{platform::exe_path()->string(), "--tray"}));
    EXPECT_NE(first.find("\nType=Application\n"), std::string::npos);

    ui::set_autostart_shortcut(true);
    EXPECT_EQ(test::read_file(entry), first);
    EXPECT_FALSE(fs::exists(entry.string() + ".tmp"));

    ui::set_autostart_shortcut(false);
    EXPECT_FALSE(fs::exists(entry));
    ui::set_autostart_shortcut(false);  // nothing there: nothing happens
    EXPECT_FALSE(fs::exists(entry));
}

TEST(Autostart, StartRewritesOnlyAnEntryThatExists) {
    test::TempHome home;
    EXPECT_FALSE(ui::refresh_autostart_shortcut());
    EXPECT_FALSE(platform::autostart_entry_exists());

    ASSERT_TRUE(platform::write_autostart_entry("/old/place/torvi-server", {"--tray"}));
    EXPECT_TRUE(ui::refresh_autostart_shortcut());
    const auto argv = split_exec(exec_value(test::read_file(*platform::autostart_entry_path())));
    EXPECT_EQ(argv, (std::vector<std::string>{platform::exe_path()->string(), "--tray"}));
}

TEST(Autostart, AwkwardProgramPathsSurviveTheExecLine) {
    test::TempHome home;
    const char* const paths[] = {
        "/opt/Torvi Server/torvi-server",
        "/home/ana/100%/torvi-server",
        "/home/ana/\"quoted\"/torvi-server",
        "/home/ana/$HOME/torvi-server",
        "/home/ana/back\\slash/`tick`/torvi server",
        "/home/ana/it's; rm -rf ~/torvi-server",
    };
    for (const char* p : paths) {
        SCOPED_TRACE(p);
        ASSERT_TRUE(platform::write_autostart_entry(p, {"--tray"}));
        const auto file = *platform::autostart_entry_path();
        EXPECT_EQ(split_exec(exec_value(test::read_file(file))), (std::vector<std::string>{p, "--tray"}));
        if (auto ok = validates(file)) {
            EXPECT_TRUE(*ok) << test::read_file(file);
        }
    }
    if (!validates(*platform::autostart_entry_path())) GTEST_SKIP() << "desktop-file-validate is not installed";
}

TEST(Autostart, UnwritableFolderLeavesNoEntry) {
    test::TempHome home;
    // A file where the autostart folder should be.
    test::write_file(home.config() / "autostart", "x");
    EXPECT_FALSE(platform::write_autostart_entry("/usr/bin/torvi-server", {"--tray"}));
    ui::set_autostart_shortcut(true);
    EXPECT_FALSE(platform::autostart_entry_exists());
}

}  // namespace
