// The folder statistics, the brightness and a file being received reach the
// window's snapshot.
#include "features/folders/folders.hpp"
#include "features/monitor/monitor.hpp"
#include "link/transfer.hpp"
#include "phone_crypto.hpp"
#include "support/core_phone.hpp"

#include <gtest/gtest.h>

namespace {

using SnapshotFolders = torvi::test::CorePhoneFixture;

TEST_F(SnapshotFolders, CopiesTheFolderStatsAndTheBrightness) {
    auto& info = *core->feature<torvi::features::FoldersFeature>().state;
    {
        std::lock_guard lk(info.mu);
        info.recv_dir_text = "/home/u/Downloads/Torvi";
        info.recv_summary = "1 arquivo · 2 KB";
        info.recv_dir_custom = true;
        info.backup_dir_text = "/home/u/Pictures/Torvi Backup";
        info.backup_summary = "nenhuma foto ainda";
    }
    auto& monitor = *core->feature<torvi::features::MonitorFeature>().state;
    {
        std::lock_guard lk(monitor.mu);
        monitor.brightness = 55;
    }
    const auto s = core->build_snapshot(now);
    EXPECT_EQ(s.recv_dir_path, "/home/u/Downloads/Torvi");
    EXPECT_EQ(s.recv_stats_text, "1 arquivo · 2 KB");
    EXPECT_TRUE(s.recv_dir_custom);
    EXPECT_EQ(s.backup_dir, "/home/u/Pictures/Torvi Backup");
    EXPECT_EQ(s.backup_stats_text, "nenhuma foto ainda");
    EXPECT_EQ(s.brightness, 55u);
}

TEST_F(SnapshotFolders, AFileComingInShowsItsProgress) {
    auto& link = *core->workers.link;
    {
        std::lock_guard lk(link.folders_mu);
        link.folders = {home.root() / "recv", home.root() / "backup", home.root() / "tmp"};
    }
    auto [tx, rx] = torvi::chan::bounded<torvi::link::LinkMessage>(8);
    torvi::link::ReceiveSide side(core->workers.link);
    const std::string data(1000, 'a');
    peer::Bytes offer;
    peer::le32(offer, 1);
    peer::le64(offer, 2000);
    offer.push_back(0);
    peer::le64(offer, 0);
    peer::put_str(offer, "filme.mkv");
    peer::put_str(offer, "video/x-matroska");
    side.handle(torvi::link::filekind::offer, offer, tx);
    peer::Bytes chunk;
    peer::le32(chunk, 1);
    peer::le64(chunk, 0);
    chunk.insert(chunk.end(), data.begin(), data.end());
    side.handle(torvi::link::filekind::chunk, chunk, tx);
    chunk[4] = 1000 & 0xFF;
    chunk[5] = 1000 >> 8;
    side.handle(torvi::link::filekind::chunk, chunk, tx);  // the last one always shows
    const auto s = core->build_snapshot(now);
    EXPECT_EQ(s.link_status, "Recebendo filme.mkv · 100%");
    EXPECT_TRUE(s.transfer_busy);
    EXPECT_TRUE(s.transfer_incoming);
    EXPECT_EQ(s.transfer_total, 2000u);
}

}  // namespace
