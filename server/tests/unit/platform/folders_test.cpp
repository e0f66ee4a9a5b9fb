// The xdg-user-dirs names kept by a watch: answered from its copy, and
// followed however user-dirs.dirs changes.
#include "platform/folders.hpp"
#include "support/eventually.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <thread>

namespace fs = std::filesystem;
namespace platform = torvi::platform;
using torvi::test::write_file;

namespace {

std::string desktop_line(const fs::path& p) { return "XDG_DESKTOP_DIR=\"" + p.string() + "\"\n"; }

std::optional<fs::path> desktop() { return platform::known_folder(platform::KnownFolder::Desktop); }

fs::path fallback_desktop() { return fs::path(std::getenv("HOME")) / "Desktop"; }

void fifo_at(const fs::path& p) {
    const fs::path made = p.string() + ".fifo";
    ASSERT_EQ(::mkfifo(made.c_str(), 0600), 0);
    fs::rename(made, p);
}

}  // namespace

TEST(UserDirsWatch, AnswersFromItsCopyUntilItReloads) {
    torvi::test::TempHome home;
    const fs::path file = home.config() / "user-dirs.dirs";
    write_file(file, "XDG_PICTURES_DIR=\"$HOME/Fotos\"\n" + desktop_line(home.root() / "A"));
    {
        platform::UserDirsWatch watch;
        watch.reload();
        write_file(file, desktop_line(home.root() / "B"));
        EXPECT_EQ(desktop(), home.root() / "A");
        EXPECT_EQ(platform::known_folder(platform::KnownFolder::Pictures), fs::path(std::getenv("HOME")) / "Fotos");
        ASSERT_TRUE(watch.wait());
        watch.reload();
        EXPECT_EQ(desktop(), home.root() / "B");

        // A FIFO neither blocks the reload nor is read.
        fifo_at(file);
        ASSERT_TRUE(watch.wait());
        watch.reload();
        EXPECT_EQ(desktop(), fallback_desktop());
    }
    // Without a watch the file is read at each call; the FIFO still cannot block it.
    EXPECT_EQ(desktop(), fallback_desktop());
    fs::remove(file);
    write_file(file, desktop_line(home.root() / "C"));
    EXPECT_EQ(desktop(), home.root() / "C");

    // A watch of another config folder answers nothing for this one.
    platform::UserDirsWatch other;
    other.reload();
    torvi::test::TempHome second;
    write_file(second.config() / "user-dirs.dirs", desktop_line(second.root() / "D"));
    EXPECT_EQ(desktop(), second.root() / "D");
}

TEST(UserDirsWatch, FollowsTheFileHoweverItChanges) {
    torvi::test::TempHome home;  // its config folder is not there yet
    const fs::path cfg = home.config();
    const fs::path file = cfg / "user-dirs.dirs";
    const auto at = [&](const char* name) { return home.root() / name; };
    struct Step {
        const char* what;
        std::function<void()> act;
        fs::path desktop;
    };
    const Step steps[] = {
        {"the config folder made with the file", [&] { write_file(file, desktop_line(at("A"))); }, at("A")},
        {"written in place", [&] { write_file(file, desktop_line(at("B"))); }, at("B")},
        {"replaced by a rename",
         [&] {
             write_file(cfg / "user-dirs.dirs.new", desktop_line(at("C")));
             fs::rename(cfg / "user-dirs.dirs.new", file);
         },
         at("C")},
        {"a FIFO renamed over it", [&] { fifo_at(file); }, fallback_desktop()},
        {"a plain file again",
         [&] {
             fs::remove(file);
             write_file(file, desktop_line(at("D")));
         },
         at("D")},
        {"removed", [&] { fs::remove(file); }, fallback_desktop()},
        {"the config folder moved away and made again",
         [&] {
             fs::rename(cfg, at("config.old"));
             write_file(file, desktop_line(at("E")));
         },
         at("E")},
    };
    // Reloaded before its thread, so that no step passes on the file read
    // directly, as it is before a first reload.
    platform::UserDirsWatch watch;
    watch.reload();
    std::thread keeper([&] {
        while (watch.wait()) watch.reload();
    });
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        EXPECT_TRUE(torvi::testing::eventually([&] { return desktop() == s.desktop; })) << desktop()->string();
    }
    watch.stop();
    keeper.join();
}

TEST(UserDirsWatch, KeepsWhetherEachFolderIsThere) {
    torvi::test::TempHome home;
    const fs::path desk = home.root() / "a" / "b" / "Mesa";
    write_file(home.config() / "user-dirs.dirs", desktop_line(desk));
    const auto present = [] { return platform::known_folder_present(platform::KnownFolder::Desktop); };
    struct Step {
        const char* what;
        std::function<void()> act;
        bool present;
    };
    const Step steps[] = {
        {"made with its parents", [&] { fs::create_directories(desk); }, true},
        {"removed", [&] { fs::remove(desk); }, false},
        {"made again", [&] { fs::create_directory(desk); }, true},
        {"moved away", [&] { fs::rename(desk, home.root() / "a" / "b" / "Old"); }, false},
        {"its parent moved in", [&] { fs::rename(home.root() / "a" / "b", home.root() / "b2"); }, false},
        {"its parent and it made at once", [&] { fs::create_directories(desk); }, true},
    };
    platform::UserDirsWatch watch;
    watch.reload();
    EXPECT_FALSE(present());
    std::thread keeper([&] {
        while (watch.wait()) watch.reload();
    });
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        EXPECT_TRUE(torvi::testing::eventually([&] { return present() == s.present; }));
    }
    watch.stop();
    keeper.join();
    // The answer is the watch's last look, not one made by the caller.
    fs::remove(desk);
    EXPECT_TRUE(present());
}
