// Folder counts, their summary lines and the "torvi-pc-info" worker.
#include "base/appstate.hpp"
#include "base/i18n.hpp"
#include "features/folders/folderstats.hpp"
#include "link/folders.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
namespace tm_ = torvi::folderstats;
namespace chan = torvi::chan;
using namespace std::chrono_literals;
using torvi::test::TempHome;
using torvi::test::write_file;

namespace {

TEST(WalkFolder, CountsFinishedFilesOnlyAndFollowsNoLinks) {
    TempHome home;
    const fs::path d = home.root() / "recv";
    write_file(d / "done.jpg", std::string(1234, 'x'));
    write_file(d / "0123456789abcdef.part", std::string(999, 'x'));
    write_file(d / "sub" / "inner.txt", std::string(10, 'x'));
    write_file(d / "sub" / "deeper" / "more.txt", std::string(5, 'x'));
    write_file(home.root() / "elsewhere" / "big.bin", std::string(50'000, 'x'));
    fs::create_directory_symlink(home.root() / "elsewhere", d / "linked");

    const auto flat = tm_::walk_folder(d, false);
    EXPECT_EQ(flat.files, 2u);  // done.jpg and the link itself
    EXPECT_EQ(flat.bytes, 1234u);
    const auto deep = tm_::walk_folder(d, true);
    EXPECT_EQ(deep.files, 4u);
    EXPECT_EQ(deep.bytes, 1234u + 10 + 5);
    const auto missing = tm_::walk_folder(home.root() / "nope", true);
    EXPECT_EQ(missing.files, 0u);
}

TEST(WalkFolder, StopsOneFilePastTheLimit) {
    TempHome home;
    const fs::path d = home.root() / "many";
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 10; ++j) write_file(d / std::to_string(i) / std::to_string(j), "x");
    const auto w = tm_::walk_folder(d, true, 12);
    EXPECT_EQ(w.files, 13u);
    EXPECT_EQ(w.bytes, 13u);
    EXPECT_EQ(tm_::walk_limit, 200'000u);
}

TEST(FolderSummary, TextsByCount) {
    torvi::i18n::init_language("pt");
    EXPECT_EQ(tm_::received_summary({0, 0}), "vazia");
    EXPECT_EQ(tm_::backup_summary({0, 0}), "nenhuma foto ainda");
    EXPECT_EQ(tm_::received_summary({1, 1000}), "1 arquivo · 1000 B");
    EXPECT_EQ(tm_::received_summary({1, 1234}), "1 arquivo · 1 KB");
    // The size with the point: the window writes its language's separator.
    EXPECT_EQ(tm_::backup_summary({3, 5 * 1024 * 1024 + 512 * 1024}), "3 arquivos · 5.5 MB");
    EXPECT_EQ(torvi::i18n::tr_formatted(tm_::backup_summary({3, 5 * 1024 * 1024 + 512 * 1024})), "3 arquivos · 5,5 MB");
    // Kept untranslated; shown in the window's language.
    torvi::i18n::init_language("en");
    EXPECT_EQ(torvi::i18n::tr_formatted(tm_::received_summary({0, 0})), "empty");
    EXPECT_EQ(torvi::i18n::tr_formatted(tm_::backup_summary({2, 3ULL << 30})), "2 files · 3.00 GB");
    torvi::i18n::init_language("pt");
}

TEST(SameFolder, ComponentByComponent) {
    EXPECT_TRUE(tm_::same_folder("/home/u/Downloads/Torvi", "/home/u/Downloads/Torvi/"));
    EXPECT_TRUE(tm_::same_folder("/home/u//Downloads/Torvi", "/home/u/Downloads/Torvi"));
    EXPECT_FALSE(tm_::same_folder("/home/u/Downloads/torvi", "/home/u/Downloads/Torvi"));
    EXPECT_FALSE(tm_::same_folder("/home/u/Downloads", "/home/u/Downloads/Torvi"));
}

class PcInfoWorker : public ::testing::Test {
protected:
    void SetUp() override {
        torvi::i18n::init_language("pt");
        const auto d = torvi::link::default_folders();
        folders = {home.root() / "custom", home.root() / "backup", d.work};
        link = std::make_shared<torvi::link::LinkState>(chan::Sender<torvi::link::FeatureEvent>{}, folders);
        auto [tx, rx] = chan::unbounded<tm_::Command>();
        commands = std::move(tx);
        tm_::Timings t;
        t.wait = 50ms;
        t.arrival_walk = 5s;
        worker = std::thread([l = link, s = state, rx = std::move(rx), t]() mutable {
            tm_::run_folder_stats(l, s, std::move(rx), t);
        });
    }
    void TearDown() override {
        commands = {};
        worker.join();  // ends once its senders are gone
    }

    template <class F>
    bool eventually(F pred) {
        for (int i = 0; i < 300; ++i) {
            {
                std::lock_guard lk(state->mu);
                if (pred(*state)) return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    TempHome home;
    torvi::link::Folders folders;
    std::shared_ptr<torvi::link::LinkState> link;
    std::shared_ptr<tm_::FolderStats> state = std::make_shared<tm_::FolderStats>();
    chan::Sender<tm_::Command> commands;
    std::thread worker;
};

TEST_F(PcInfoWorker, FirstTimeoutScans) {
    ASSERT_TRUE(eventually([](const tm_::FolderStats& s) { return !s.recv_dir_text.empty(); }));
    std::lock_guard lk(state->mu);
    EXPECT_EQ(state->recv_dir_text, folders.received.string());
    EXPECT_EQ(state->recv_summary, "vazia");
    EXPECT_EQ(state->backup_summary, "nenhuma foto ainda");
    EXPECT_TRUE(state->recv_dir_custom);
}

TEST_F(PcInfoWorker, ANewActivityLineLeadsToARescanWithoutWaitingAMinute) {
    ASSERT_TRUE(eventually([](const tm_::FolderStats& s) { return s.recv_summary == "vazia"; }));
    write_file(folders.received / "foto.jpg", std::string(2048, 'x'));
    std::this_thread::sleep_for(150ms);
    {
        std::lock_guard lk(state->mu);
        EXPECT_EQ(state->recv_summary, "vazia");  // nothing new happened yet
    }
    torvi::appstate::push_activity(3, "Recebido: foto.jpg");
    EXPECT_TRUE(eventually([](const tm_::FolderStats& s) { return s.recv_summary == "1 arquivo · 2 KB"; }));
}

// Arrivals are counted as they come; the folders are walked again only once
// the arrival period is over, which also brings the counts back to the disk.
TEST_F(PcInfoWorker, ArrivalsAreCountedWithoutAWalk) {
    ASSERT_TRUE(eventually([](const tm_::FolderStats& s) { return s.recv_summary == "vazia"; }));
    // None of these files exists: only counting can show them.
    commands.send(tm_::Arrived{folders.received / "a.jpg", 2048});
    ASSERT_TRUE(eventually([](const tm_::FolderStats& s) { return s.recv_summary == "1 arquivo · 2 KB"; }));
    torvi::appstate::push_activity(3, "Recebido: a.jpg");
    commands.send(tm_::Arrived{folders.received / "b.jpg", 2048});
    commands.send(tm_::Arrived{folders.backup / "2026" / "12" / "c.jpg", 1024});
    commands.send(tm_::Arrived{folders.received / "sub" / "d.jpg", 1024});  // not at the top level
    ASSERT_TRUE(eventually([](const tm_::FolderStats& s) {
        return s.recv_summary == "2 arquivos · 4 KB" && s.backup_summary == "1 arquivo · 1 KB";
    }));
    bool walked = false;
    for (int i = 0; i < 1500 && !walked; ++i) {
        std::this_thread::sleep_for(10ms);
        std::lock_guard lk(state->mu);
        walked = state->recv_summary == "vazia" && state->backup_summary == "nenhuma foto ainda";
    }
    EXPECT_TRUE(walked);
}

TEST_F(PcInfoWorker, RescanAfterTheReceivedFolderChanged) {
    ASSERT_TRUE(eventually([](const tm_::FolderStats& s) { return s.recv_dir_custom; }));
    torvi::link::set_folders(*link, torvi::link::default_folders().received.string() + "/");
    commands.send(tm_::Rescan{});
    EXPECT_TRUE(eventually([](const tm_::FolderStats& s) { return !s.recv_dir_custom; }));
}


}  // namespace
