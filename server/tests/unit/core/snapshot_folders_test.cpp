// The folder statistics and the brightness reach the window's snapshot.
#include "core/folderstats.hpp"
#include "support/core_phone.hpp"

#include <gtest/gtest.h>

namespace {

using SnapshotFolders = torvi::test::CorePhoneFixture;

TEST_F(SnapshotFolders, CopiesThePcInfoState) {
    auto& info = *core->workers.folder_stats;
    {
        std::lock_guard lk(info.mu);
        info.recv_dir_text = "/home/u/Downloads/Torvi";
        info.recv_summary = "1 arquivo · 2 KB";
        info.recv_dir_custom = true;
        info.backup_dir_text = "/home/u/Pictures/Torvi Backup";
        info.backup_summary = "nenhuma foto ainda";
        info.brightness = 55;
    }
    const auto s = core->build_snapshot(now);
    EXPECT_EQ(s.recv_dir, "/home/u/Downloads/Torvi");
    EXPECT_EQ(s.recv_dir_stats, "1 arquivo · 2 KB");
    EXPECT_TRUE(s.recv_dir_custom);
    EXPECT_EQ(s.backup_dir, "/home/u/Pictures/Torvi Backup");
    EXPECT_EQ(s.backup_dir_stats, "nenhuma foto ainda");
    EXPECT_EQ(s.brightness, 55u);
}

}  // namespace
