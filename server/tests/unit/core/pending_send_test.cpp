// The paths of a --send that started the server itself: every one reaches the
// send queue, so the sender reports those it cannot send instead of the start
// dropping them without a word.
#include "core/main.hpp"
#include "link/link.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
namespace tl = torvi::link;

TEST(PendingSend, MissingAndFolderPathsAreQueuedBesideTheFilesInOrder) {
    torvi::test::TempHome home;
    torvi::test::write_file(home.root() / "a.txt", "x");
    fs::create_directories(home.root() / "pasta");
    auto [etx, erx] = torvi::chan::unbounded<tl::FeatureEvent>();
    tl::LinkState link(std::move(etx), tl::Folders{home.root(), home.root(), home.root() / "tmp"});

    torvi::main::add_pending_send_paths({home.root() / "sumiu.txt", home.root() / "pasta", home.root() / "a.txt"});
    torvi::main::queue_pending_sends(link);

    std::lock_guard lk(link.mu);
    ASSERT_EQ(link.send_queue.size(), 3u);
    EXPECT_EQ(link.send_queue[0].name, "sumiu.txt");
    EXPECT_EQ(link.send_queue[1].name, "pasta");
    EXPECT_EQ(link.send_queue[2].name, "a.txt");
    EXPECT_EQ(link.send_queue[2].path, home.root() / "a.txt");
    EXPECT_TRUE(torvi::main::take_pending_paths().empty());
}
