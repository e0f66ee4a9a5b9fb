#include "support/sealed_fixture.hpp"

using namespace torvi::test::sealed_rig;

namespace {

TEST_F(SealedFixture, DeckActionsFollowTheSetting) {
    torvi::settings::set_deck(false);
    sealed(1, le({3, 'v', 'o', 'l'}));
    auto r = record_of(1);
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)[0], 0);
    EXPECT_EQ(std::string(r->begin() + 1, r->end()), "Deck desligado no PC (Torvi Server → Celular)");
    EXPECT_FALSE(deck_rx.try_recv());

    torvi::settings::set_deck(true);
    sealed(1, le({}));  // no action type: dropped
    sealed(1, le({3, 'v', 'o', 'l'}));
    auto action = deck_rx.try_recv();
    ASSERT_TRUE(action);
    EXPECT_EQ(action->type, 3);
    EXPECT_EQ(action->text, "vol");
    EXPECT_FALSE(deck_rx.try_recv());

    // A long result is cut to 400 bytes without splitting a character.
    std::string long_text(399, 'a');
    long_text += "é and more";
    ASSERT_TRUE(deck_results.send(torvi::deck::success(long_text)));
    core->periodic(now);
    r = record_of(1);
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)[0], 1);
    EXPECT_EQ(std::string(r->begin() + 1, r->end()), std::string(399, 'a'));
}

// The deck worker with the real desktop: keys on a private Xvfb, programs from
// a folder of fakes on PATH, lock, sleep and power through a fake logind.
TEST_F(SealedFixture, DeckRequestsCarriedOutOnTheDesktop) {
    torvi::test::Xvfb x;
    TORVI_NEED(x);
    const auto calls = home.root() / "calls.txt", locked_flag = home.root() / "locked";
    torvi::test::FakeBusService logind(home.root(), torvi::test::fake_logind_script,
                                       {calls.string(), locked_flag.string()});
    TORVI_NEED(logind);
    if (std::system("command -v pwsh >/dev/null 2>&1") == 0) GTEST_SKIP() << "pwsh is installed; the test needs it absent";

    const auto bin = home.root() / "bin";
    for (const char* prog : {"xdg-open"}) {
        // Written whole and then renamed, so the test never reads half a line.
        torvi::test::write_file(bin / prog, "#!/bin/sh\n{ printf '%s|' \"$(basename \"$0\")\" \"$@\"; echo; } > '" +
                                                calls.string() + ".tmp' && mv '" + calls.string() + ".tmp' '" +
                                                calls.string() + "'\n");
        ::chmod((bin / prog).c_str(), 0755);
    }
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    const auto old_cwd = std::filesystem::current_path();
    setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
    setenv("DBUS_SYSTEM_BUS_ADDRESS", logind.address().c_str(), 1);
    plat::detail::reset_session_bus();
    std::filesystem::current_path(home.root());
    torvi::test::write_file(home.root() / "-x", "a file whose name looks like an option");

    auto [media_tx, media_rx] = torvi::chan::unbounded<torvi::media::MediaCommand>();
    auto [mixer_tx, mixer_rx] = torvi::chan::unbounded<torvi::mixer::MixerCommand>();
    core->feature<torvi::features::MediaFeature>().media = media_tx;
    core->feature<torvi::features::MediaFeature>().mixer = mixer_tx;
    auto services = torvi::deck::default_services();
    services.input = plat::x_input_device(x.name().c_str());
    services.monitors = std::make_shared<torvi::test::FakeMonitors>(std::vector{torvi::test::panel(0, 30, 100)});
    ASSERT_TRUE(torvi::deck::spawn_deck_thread(std::move(deck_rx), std::move(deck_results), services));
    torvi::settings::set_deck(true);

    struct Row {
        std::uint8_t type;
        std::string text;
        bool ok;
        std::string reply;
        std::string calls = {};  // what the fakes saw
    };
    const Row rows[] = {
        {1, "ctrl+shift+esc", true, "Atalho ctrl+shift+esc"},
        {4, "oi", false, "PC bloqueado: desbloqueie o PC para usar atalhos e textos"},
        {2, "-x", true, "Aberto: -x", "xdg-open|./-x|\n"},
        {3, "printf ok > out.tmp && mv out.tmp out.txt", true, "Executando: printf ok > out.tmp && mv out.tmp out.txt"},
        {3, "backup.ps1", false, "Falha ao executar: No such file or directory"},
        {8, "lock", true, "PC bloqueado", "Lock\n"},
        {8, "sleep", true, "Suspendendo o PC", "Suspend True\n"},
        {8, "restart", true, "Reiniciando em 60 s", "ScheduleShutdown reboot in a minute\n"},
        {8, "shutdown", true, "Desligando em 60 s (use “Cancelar desligamento”)",
         "ScheduleShutdown poweroff in a minute\n"},
        {8, "cancel", true, "Desligamento cancelado", "CancelScheduledShutdown\n"},
        {8, "refuse:shutdown", false, "Access denied"},
        {8, "refuse:cancel", false, "Access denied"},
        {8, "bright:50", true, "Brilho 50%"},
        {5, "play", true, "Mídia"},
        {6, "down", true, "Volume do PC −"},
        {9, "", false, "ação desconhecida (atualize o servidor)"},
    };
    for (const auto& row_in : rows) {
        auto row = row_in;
        std::filesystem::remove(calls);
        // A refusal of the system's reaches the phone as the failure text.
        const bool refuse = row.text.starts_with("refuse:");
        if (refuse) {
            row.text.erase(0, 7);
            torvi::test::write_file(calls.string() + ".refuse", "");
        } else {
            std::filesystem::remove(calls.string() + ".refuse");
        }
        if (row.type == 4) {
            torvi::test::write_file(locked_flag, "");
            plat::detail::reset_session_bus();  // the lock state is cached for 0.5 s
        }
        peer::Bytes req{row.type};
        req.insert(req.end(), row.text.begin(), row.text.end());
        sealed(1, req);
        std::optional<peer::Bytes> r;
        for (int i = 0; i < 40 && !r; ++i) {
            core->periodic(now);
            r = record_of(1);
        }
        std::filesystem::remove(locked_flag);
        ASSERT_TRUE(r) << row.text;
        EXPECT_EQ((*r)[0], row.ok ? 1 : 0) << row.text;
        EXPECT_EQ(std::string(r->begin() + 1, r->end()), row.reply) << row.text;
        // Started programs are not waited for.
        for (int i = 0; i < 200 && !row.calls.empty() && !std::filesystem::exists(calls); ++i)
            std::this_thread::sleep_for(10ms);
        if (!row.calls.empty()) {
            EXPECT_EQ(torvi::test::read_file(calls), row.calls) << row.text;
        }
    }

    // The shortcut's keys in order; nothing typed while locked.
    const auto keys = x.events(10, 500ms);
    std::vector<unsigned long> downs;
    for (const auto& e : keys) {
        if (e.type == torvi::test::Xvfb::Type::KeyDown) downs.push_back(e.code);
    }
    EXPECT_EQ(downs, (std::vector<unsigned long>{XK_Control_L, XK_Shift_L, XK_Escape}));
    for (int i = 0; i < 200 && !std::filesystem::exists(home.root() / "out.txt"); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(torvi::test::read_file(home.root() / "out.txt"), "ok");

    // Media and volume follow-ups reach their workers.
    std::optional<torvi::media::msg::Action> action;
    while (auto m = media_rx.try_recv()) {
        if (auto* a = std::get_if<torvi::media::msg::Action>(&*m)) action = *a;
    }
    ASSERT_TRUE(action);
    EXPECT_EQ(action->action, 3);
    EXPECT_EQ(action->value, 0u);
    std::optional<std::int8_t> step;
    while (auto m = mixer_rx.try_recv()) {
        if (auto* v = std::get_if<torvi::mixer::msg::MasterStep>(&*m)) step = v->step;
    }
    EXPECT_EQ(step, -1);

    // The worker stops once its channel closes. What it holds of the desktop
    // (the X connection) must be let go before this process exits, or the
    // worker tears it down beside the process's own statics.
    core->feature<torvi::features::DeckFeature>().actions = {};
    const auto released = [&] { return services.input.use_count() == 1 && services.monitors.use_count() == 1; };
    for (const auto end = std::chrono::steady_clock::now() + 60s;
         !released() && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(released()) << "the deck worker did not end with its channel";

    std::filesystem::current_path(old_cwd);
    setenv("PATH", old_path.c_str(), 1);
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    plat::detail::reset_session_bus();
}

// A media request of the deck goes from the deck worker through the media
// worker to the player on a private session bus.
TEST_F(SealedFixture, DeckMediaRequestReachesThePlayer) {
    const std::string started =
        torvi::test::run_out("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null");
    const auto nl = started.find('\n');
    if (nl == std::string::npos) {
        if (!torvi::testx::on_path("dbus-daemon")) GTEST_SKIP() << "dbus-daemon (package dbus) is not installed";
        FAIL() << "dbus-daemon is installed but did not start";
    }
    const int bus_pid = std::atoi(started.c_str() + nl + 1);
    std::optional<std::string> old_bus;
    if (const char* d = std::getenv("DBUS_SESSION_BUS_ADDRESS")) old_bus = d;
    setenv("DBUS_SESSION_BUS_ADDRESS", started.substr(0, nl).c_str(), 1);
    torvi::test::MediaThread media_worker;
    {
        torvi::test::FakePlayer player("org.mpris.MediaPlayer2.fake", "");
        auto [media_tx, media_rx] = torvi::chan::unbounded<torvi::media::MediaCommand>();
        core->feature<torvi::features::MediaFeature>().media = media_tx;
        ASSERT_TRUE(torvi::media::spawn_media_thread(std::move(*plat::UdpSocket::bind(0, true)), std::move(media_rx),
                                                     false));
        ASSERT_TRUE(media_worker.find());
        auto services = torvi::deck::default_services();
        services.input = fake_keys;
        services.desktop_locked = [] { return false; };
        ASSERT_TRUE(torvi::deck::spawn_deck_thread(std::move(deck_rx), std::move(deck_results), services));
        torvi::settings::set_deck(true);

        sealed(1, le({5, 'p', 'l', 'a', 'y'}));
        std::optional<peer::Bytes> r;
        for (int i = 0; i < 40 && !r; ++i) {
            core->periodic(now);
            r = record_of(1);
        }
        ASSERT_TRUE(r);
        EXPECT_EQ(std::string(r->begin() + 1, r->end()), "Mídia");
        EXPECT_TRUE(player.got("PlayPause"));
        core->feature<torvi::features::MediaFeature>().media = {};
    }
    // Its last poll of the bus must not meet the process's exit.
    EXPECT_TRUE(media_worker.ended()) << "the media worker outlived its channel";
    ::kill(bus_pid, SIGTERM);
    if (old_bus)
        setenv("DBUS_SESSION_BUS_ADDRESS", old_bus->c_str(), 1);
    else
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace
