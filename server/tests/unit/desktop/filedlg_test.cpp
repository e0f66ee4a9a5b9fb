#include "features/folders/folderstats.hpp"
#include "desktop/filedlg.hpp"

#include "base/filewriter.hpp"
#include "base/appstate.hpp"
#include "base/i18n.hpp"
#include "base/settings.hpp"
#include "platform/dialogs.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using torvi::test::write_file;

namespace {

class FilePickers : public ::testing::Test {
protected:
    void SetUp() override {
        torvi::i18n::init_language("pt");
        torvi::settings::detail::reset_cache();
        torvi::appstate::detail::reset();
        link = std::make_shared<torvi::link::LinkState>();
        link->folders = {home.root() / "Recebidos", home.root() / "Backup", home.root() / "tmp"};
        std::tie(tx, rx) = torvi::chan::unbounded<torvi::folderstats::Command>();
    }
    void TearDown() override { torvi::settings::detail::reset_cache(); }

    torvi::test::TempHome home;
    std::shared_ptr<torvi::link::LinkState> link;
    torvi::chan::Sender<torvi::folderstats::Command> tx;
    torvi::chan::Receiver<torvi::folderstats::Command> rx;
    std::function<void()> rescan = [this] { (void)tx.send(torvi::folderstats::Rescan{}); };
};

TEST_F(FilePickers, ChosenFilesAreQueuedInOrderAndFoldersOrGoneFilesDropped) {
    const auto a = home.root() / "b.txt", b = home.root() / "a.jpg", dir = home.root() / "pasta";
    write_file(a, "1");
    write_file(b, "2");
    fs::create_directories(dir);
    torvi::filedlg::send_chosen_files(*link, {a, dir, home.root() / "sumiu.txt", b});
    std::lock_guard lk(link->mu);
    ASSERT_EQ(link->send_queue.size(), 2u);
    EXPECT_EQ(link->send_queue[0].path, a);
    EXPECT_EQ(link->send_queue[0].name, "b.txt");
    EXPECT_FALSE(link->send_queue[0].delete_after);
    EXPECT_EQ(link->send_queue[0].file_class, 0);
    EXPECT_EQ(link->send_queue[1].name, "a.jpg");
}

TEST_F(FilePickers, ChosenFolderBecomesTheReceivedFolderEverywhere) {
    const auto dir = home.root() / "Meus arquivos";
    fs::create_directories(dir);
    torvi::filedlg::use_receive_folder(*link, rescan, dir);
    EXPECT_EQ(torvi::link::folders(*link).received, dir);
    EXPECT_EQ(torvi::settings::load().recv_dir, dir);
    ASSERT_TRUE(torvi::filewriter::flush());
    EXPECT_NE(torvi::test::read_file(*torvi::settings::path()).find("\nrecv_dir=" + dir.string() + "\n"),
              std::string::npos);
    const auto act = torvi::appstate::activity_copy();
    ASSERT_EQ(act.size(), 1u);
    EXPECT_EQ(act[0].kind, 1);
    EXPECT_EQ(act[0].text, "Arquivos do celular agora vão para " + dir.string());
    auto m = rx.try_recv();
    ASSERT_TRUE(m);
    EXPECT_TRUE(std::holds_alternative<torvi::folderstats::Rescan>(*m));

    // A folder that is gone by the time it is used changes nothing.
    torvi::filedlg::use_receive_folder(*link, rescan, home.root() / "sumiu");
    EXPECT_EQ(torvi::link::folders(*link).received, dir);
    EXPECT_FALSE(rx.try_recv());
}

TEST_F(FilePickers, WithoutAWindowTheDialogsChooseNothing) {
    EXPECT_FALSE(torvi::platform::choose_files("t", "b"));
    EXPECT_FALSE(torvi::platform::choose_folder("t", "b", std::nullopt));
}

}  // namespace
