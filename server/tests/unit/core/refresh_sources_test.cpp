// What the snapshot carries of threads outside the core: the phone-screen
// recording's line and the count of the phone's log captures.
#include "base/log.hpp"
#include "core/corestate.hpp"
#include "features/linkevents/phonelog.hpp"
#include "features/mirror/mirror.hpp"
#include "support/temp_home.hpp"
#include "video/rec.hpp"

#include <gtest/gtest.h>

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

}  // namespace
