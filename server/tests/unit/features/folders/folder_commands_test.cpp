#include "support/commands_fixture.hpp"
#include "link/folders.hpp"
#include "link/transfer.hpp"
#include "platform/shell.hpp"
#include "support/fake_bus.hpp"
#include "support/fake_file_manager.hpp"
#include "ui/lists.hpp"

using namespace torvi::test::command_rig;

namespace {

TEST_F(Commands, CancelTransferEndsTheRunningSendWithFileCancel) {
    auto [etx, erx] = torvi::chan::unbounded<torvi::link::FeatureEvent>();
    core->workers.link = torvi::link::start_sender(std::move(etx), core->workers.link->folders);
    auto& link = *core->workers.link;
    auto [wtx, wrx] = torvi::chan::bounded<torvi::link::LinkMessage>(torvi::link::writer_queue_capacity);
    auto [rtx, rrx] = torvi::chan::bounded<torvi::link::FileReply>(torvi::link::file_reply_capacity);
    {
        std::lock_guard lk(link.mu);
        link.session = torvi::link::SessionHandle{
            wtx, std::make_shared<torvi::chan::Receiver<torvi::link::FileReply>>(std::move(rrx)), nullptr, 1};
        link.connected = true;
    }
    // More chunks than the writer's queue holds, or the whole file may be
    // queued before the cancel arrives.
    const auto big = home.root() / "grande.bin";
    write_file(big, std::string((torvi::link::writer_queue_capacity + 4) * torvi::transfer::chunk_size + 5, 'x'));
    ASSERT_TRUE(torvi::link::queue_file(link, {big, "grande.bin", false, 0}));

    auto next = [&] {
        auto m = wrx.recv_timeout(5s);
        EXPECT_TRUE(m) << "nothing from the sender";
        return m ? std::move(*m) : torvi::link::LinkMessage{};
    };
    const auto offer = next();
    ASSERT_EQ(offer.kind, 2);
    const std::uint32_t id = peer::rd32(peer::View(offer.payload), 0);
    ASSERT_TRUE(rtx.try_send(torvi::link::reply::Accept{id, 0}));
    EXPECT_EQ(next().kind, 5);
    run(cmd::CancelTransfer{});
    torvi::link::LinkMessage m;
    do {
        m = next();
    } while (m.kind == 5);
    ASSERT_EQ(m.kind, 8) << "FileCancel";
    EXPECT_EQ(peer::rd32(peer::View(m.payload), 0), id);
    std::lock_guard lk(link.mu);
    link.session.reset();
}

TEST_F(Commands, HistoryItemShowsItsFileOrTheReceivedFolder) {
    const auto file = home.root() / "foto.jpg";
    write_file(file, "x");
    torvi::appstate::update_history({"apagado.txt", "10:00", "Salvo", home.root() / "apagado.txt", 1, true, true});
    torvi::appstate::update_history({"texto", "10:01", "Texto copiado", std::nullopt, 0, true, true});
    torvi::appstate::update_history({"foto.jpg", "10:02", "Salvo", file, 1, true, true});
    const auto shown = torvi::appstate::history_snapshot();
    ASSERT_EQ(shown.size(), 3u);
    for (std::uint64_t i = 0; i < 3; ++i) run(cmd::ShowHistoryItem{i, shown[i].id});
    run(cmd::ShowHistoryItem{3, shown[2].id});
    const std::vector<std::string> want = {
        "select " + file.string(),
        "folder " + (home.root() / "Recebidos").string(),
    };
    EXPECT_EQ(calls, want);
}

// A newer record of the same name, come between the refresh and the click,
// stands at the clicked index: the click names the record, not its name.
TEST_F(Commands, AHistoryClickNamesItsRecordNotItsName) {
    const auto older = home.root() / "a" / "foto.jpg";
    const auto newer = home.root() / "b" / "foto.jpg";
    write_file(older, "a");
    write_file(newer, "b");
    torvi::appstate::update_history({"foto.jpg", "10:00", "Salvo", older, 1, true, true});
    const auto on_screen = torvi::appstate::history_snapshot();
    torvi::appstate::update_history({"foto.jpg", "10:01", "Salvo", newer, 1, true, true});
    run(cmd::ShowHistoryItem{0, on_screen[0].id});
    EXPECT_EQ(calls, std::vector<std::string>{}) << "the newer file was revealed";
    // Once refreshed, the row of the older record reveals the older file.
    const auto refreshed = torvi::appstate::history_snapshot();
    ASSERT_EQ(refreshed[1].id, on_screen[0].id);
    run(cmd::ShowHistoryItem{1, refreshed[1].id});
    EXPECT_EQ(calls, std::vector<std::string>{"select " + older.string()});
}

// The window lists the history newest first; a record that arrives between
// its refresh and a click moves every row down by one.
TEST_F(Commands, AHistoryClickOnAShiftedRowRevealsNothingUntilTheNextRefresh) {
    const fs::path shown = home.root() / "shown";
    torvi::test::FakeBusService fm(home.root(), torvi::test::fake_file_manager, {shown.string()});
    TORVI_NEED(fm);
    std::optional<std::string> old_bus;
    if (const char* d = std::getenv("DBUS_SESSION_BUS_ADDRESS")) old_bus = d;
    setenv("DBUS_SESSION_BUS_ADDRESS", fm.address().c_str(), 1);
    core->desktop.show_in_folder = [](const fs::path& p, torvi::answer::Reply) { torvi::platform::show_in_folder(p); };

    const auto older = home.root() / "older.pdf";
    const auto newer = home.root() / "newer.pdf";
    write_file(older, "a");
    write_file(newer, "b");
    const auto rows = [] {
        std::vector<torvi::ui::HistoryRow> out;
        for (const auto& r : torvi::appstate::history_snapshot()) out.push_back(torvi::ui::history_row(r));
        return out;
    };
    torvi::appstate::update_history({"older.pdf", "10:00", "Salvo", older, 1, true, true});
    const auto on_screen = rows();
    torvi::appstate::update_history({"newer.pdf", "10:01", "Salvo", newer, 1, true, true});

    run(cmd::ShowHistoryItem{0, on_screen[0].id});
    const auto refreshed = rows();
    ASSERT_EQ(refreshed[1].name, "older.pdf");
    run(cmd::ShowHistoryItem{1, refreshed[1].id});

    bool arrived = false;
    for (int i = 0; i < 400 && !arrived; ++i) {
        arrived = fs::exists(shown) && !read_file(shown).empty();
        if (!arrived) std::this_thread::sleep_for(25ms);
    }
    if (old_bus)
        setenv("DBUS_SESSION_BUS_ADDRESS", old_bus->c_str(), 1);
    else
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_TRUE(arrived);
    EXPECT_EQ(read_file(shown), torvi::platform::file_uri(older) + "\n");
}

TEST_F(Commands, ReceiveFolderResetGoesBackToTheDefault) {
    torvi::settings::update([&](torvi::settings::Settings& s) { s.recv_dir = home.root(); });
    run(cmd::ResetReceiveFolder{});
    EXPECT_FALSE(torvi::settings::load().recv_dir);
    EXPECT_TRUE(has_line(settings_text(), "recv_dir="));
    EXPECT_EQ(torvi::link::folders(*core->workers.link).received, torvi::link::default_folders().received);
    EXPECT_TRUE(next_of<torvi::folderstats::Rescan>(folder_stats));
}

}  // namespace
