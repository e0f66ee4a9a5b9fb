// What the snapshot carries of threads outside the core: the phone-screen
// recording's line and the count of the phone's log captures.
#include "base/log.hpp"
#include "core/corestate.hpp"
#include "features/phonefiles/phonelog.hpp"
#include "features/mirror/mirror.hpp"
#include "platform/folders.hpp"
#include "support/eventually.hpp"
#include "support/temp_home.hpp"
#include "video/rec.hpp"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

namespace {

TEST(RefreshSources, RecordingLineAndPhoneLogCount) {
    {
        std::lock_guard lk(torvi::rec::mirror_status.mu);
        torvi::rec::mirror_status.text = "Gravando a tela do celular · 00:05";
        torvi::rec::mirror_status.recording = true;
    }
    torvi::test::TempHome home;
    const auto dir = home.root() / "registros";
    for (const char* f : {"a.json", "a_PC.txt", "b.json", "b_PC.txt"}) torvi::test::write_file(dir / f, "{}");
    torvi::log::prune_captures(dir);

    torvi::ui::UiSnapshot s;
    torvi::main::copy_shared_states(s);
    torvi::features::MirrorFeature().fill(s, {});
    EXPECT_EQ(s.screen_recording_text, "Gravando a tela do celular · 00:05");
    EXPECT_TRUE(s.screen_recording);
    EXPECT_EQ(s.phone_log_count, 2);

    // A capture that arrives counts at once.
    torvi::test::write_file(home.root() / "in" / "c.json", "{}");
    ASSERT_TRUE(torvi::phonelog::file_record(home.root() / "in" / "c.json", {}, {dir, {}}));
    torvi::main::copy_shared_states(s);
    EXPECT_EQ(s.phone_log_count, 3);

    {
        std::lock_guard lk(torvi::rec::mirror_status.mu);
        torvi::rec::mirror_status.text.clear();
        torvi::rec::mirror_status.recording = false;
    }
    torvi::log::detail::reset();
}

// The diagnostics row names the folder the report would go to now.
TEST(RefreshSources, DiagnosticsHintNamesTheReportsFolder) {
    torvi::test::TempHome home;
    const auto desktop = home.root() / "Mesa";
    setenv("XDG_DESKTOP_DIR", desktop.c_str(), 1);
    const struct {
        bool desktop_exists;
        std::filesystem::path folder;
    } cases[] = {{false, home.root() / "cache" / "Torvi" / "tmp"}, {true, desktop}};
    for (const auto& c : cases) {
        if (c.desktop_exists) std::filesystem::create_directories(desktop);
        torvi::ui::UiSnapshot s;
        torvi::main::copy_shared_states(s);
        EXPECT_EQ(s.diagnostics_hint, "Arquivo em " + c.folder.string());
    }
    unsetenv("XDG_DESKTOP_DIR");
    torvi::log::detail::reset();
}

// With the names kept by their watch, the row follows user-dirs.dirs as it
// changes, and the snapshot never opens the file: a FIFO there cannot hold it.
TEST(RefreshSources, DiagnosticsHintFollowsTheUserDirsWithoutOpeningThem) {
    torvi::test::TempHome home;
    const auto file = home.config() / "user-dirs.dirs";
    const auto hint = [] {
        torvi::ui::UiSnapshot s;
        torvi::main::copy_shared_states(s);
        return s.diagnostics_hint;
    };
    const auto desktop_at = [&](const char* name) {
        std::filesystem::create_directories(home.root() / name);
        std::filesystem::remove(file);
        torvi::test::write_file(file, "XDG_DESKTOP_DIR=\"" + (home.root() / name).string() + "\"\n");
    };
    const auto shown = [&](const char* name) { return hint() == "Arquivo em " + (home.root() / name).string(); };
    // Reloaded once before its thread, so that every answer below is the
    // watch's copy: before a first reload the file is read at each call, and
    // that reading may be newer than what a first reload in flight stores.
    torvi::platform::UserDirsWatch watch;
    watch.reload();
    std::thread keeper([&] {
        while (watch.wait()) watch.reload();
    });
    desktop_at("Mesa");
    EXPECT_TRUE(torvi::testing::eventually([&] { return shown("Mesa"); })) << hint();
    const auto fifo = home.config() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::rename(fifo, file);
    EXPECT_TRUE(torvi::testing::eventually([&] { return !shown("Mesa"); })) << hint();
    desktop_at("Escritorio");
    EXPECT_TRUE(torvi::testing::eventually([&] { return shown("Escritorio"); })) << hint();
    // The watch keeps its copy without its thread.
    watch.stop();
    keeper.join();

    const int opens = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(opens, 0);
    ASSERT_GE(::inotify_add_watch(opens, file.c_str(), IN_OPEN), 0);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(shown("Escritorio")) << hint();
    char buf[256];
    EXPECT_LT(::read(opens, buf, sizeof buf), 0) << "the snapshot opened user-dirs.dirs";
    ::close(opens);
    torvi::log::detail::reset();
}

}  // namespace
