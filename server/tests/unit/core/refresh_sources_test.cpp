// What the window's refresh reads beside the snapshot: the phone-screen
// recording's line and the count of the phone's log captures.
#include "base/log.hpp"
#include "core/main.hpp"
#include "desktop/phonelog.hpp"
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

    auto src = torvi::main::refresh_sources();
    EXPECT_EQ(src.screen_recording.text, "Gravando a tela do celular · 00:05");
    EXPECT_TRUE(src.screen_recording.recording);
    EXPECT_EQ(src.phone_log_count, 2u);

    // A capture that arrives counts at once.
    torvi::test::write_file(home.root() / "in" / "c.json", "{}");
    ASSERT_TRUE(torvi::phonelog::file_record(home.root() / "in" / "c.json", {}, {dir, {}}));
    EXPECT_EQ(torvi::main::refresh_sources().phone_log_count, 3u);

    {
        std::lock_guard lk(torvi::rec::mirror_status.mu);
        torvi::rec::mirror_status.text.clear();
        torvi::rec::mirror_status.recording = false;
    }
    torvi::log::detail::reset();
}

}  // namespace
