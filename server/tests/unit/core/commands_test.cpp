#include "support/commands_fixture.hpp"

#include "base/log.hpp"
#include "base/owner.hpp"
#include "link/folders.hpp"
#include "link/linkstr.hpp"
#include "link/transfer.hpp"
#include "phone_crypto.hpp"
#include "phone_wire.hpp"
#include "platform/folders.hpp"
#include "platform/shell.hpp"
#include "support/eventually.hpp"
#include "support/fake_bus.hpp"
#include "support/fake_file_manager.hpp"
#include "ui/lists.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <future>
#include <set>
#include <thread>

using namespace torvi::test::command_rig;

namespace {

// A FIFO where the settings' temporary file goes holds neither the switch
// nor the core: the phone's Discovers are answered and the file is written
// around it.
TEST_F(Commands, AFifoAtTheSettingsTemporaryFileHoldsNeitherTheSwitchNorTheCore) {
    const fs::path tmp = torvi::settings::path()->parent_path() / "settings.tmp";
    fs::create_directories(tmp.parent_path());
    ASSERT_EQ(::mkfifo(tmp.c_str(), 0600), 0);
    auto switched = std::async(std::launch::async, [this] { run(cmd::SetDeck{false}); });
    const bool returned = switched.wait_for(60s) == std::future_status::ready;
    if (!returned) {  // a reader lets the stuck open go, so the suite goes on
        const int reader = ::open(tmp.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        switched.wait();
        ::close(reader);
    }
    ASSERT_TRUE(returned) << "the switch waited on the FIFO";
    int answered = 0;
    for (int i = 0; i < 10; ++i) {
        from_phone(peer::discover());
        answered += reply(peer::type::hello_reply).has_value();
    }
    EXPECT_EQ(answered, 10);
    EXPECT_TRUE(has_line(settings_text(), "deck=0"));
}

TEST_F(Commands, EachSettingsSwitchWritesItsLineAndTheCoreActsOnIt) {
    using S = torvi::settings::Settings;
    struct Case {
        const char* key;
        std::function<torvi::ui::UiCommand(bool)> make;
        bool S::*field;
    };
    const Case cases[] = {
        {"remote_input", [](bool v) { return cmd::SetRemoteInput{v}; }, &S::remote_input},
        {"require_pairing", [](bool v) { return cmd::SetRequirePairing{v}; }, &S::require_pairing},
        {"clip_auto", [](bool v) { return cmd::SetClipAuto{v}; }, &S::clip_auto},
        {"deck", [](bool v) { return cmd::SetDeck{v}; }, &S::deck},
        {"notif_show", [](bool v) { return cmd::SetNotifShow{v}; }, &S::notif_show},
        {"notif_sound", [](bool v) { return cmd::SetNotifSound{v}; }, &S::notif_sound},
        {"notif_calls", [](bool v) { return cmd::SetNotifCalls{v}; }, &S::notif_calls},
        {"show_on_connect", [](bool v) { return cmd::SetShowOnConnect{v}; }, &S::show_on_connect},
        {"mirror_topmost", [](bool v) { return cmd::SetMirrorTopmost{v}; }, &S::mirror_topmost},
        {"modes_auto", [](bool v) { return cmd::SetModesAuto{v}; }, &S::modes_auto},
        {"call_duck", [](bool v) { return cmd::SetCallDuck{v}; }, &S::call_duck},
        {"call_pause", [](bool v) { return cmd::SetCallPause{v}; }, &S::call_pause},
        {"mirror_control", [](bool v) { return cmd::SetMirrorControl{v}; }, &S::mirror_control},
        {"phone_audio", [](bool v) { return cmd::SetPhoneAudio{v}; }, &S::phone_audio},
        {"laser", [](bool v) { return cmd::SetLaser{v}; }, &S::laser},
    };
    for (const bool v : {false, true, false}) {
        for (const auto& c : cases) {
            run(c.make(v));
            const std::string line = std::string(c.key) + "=" + (v ? "1" : "0");
            EXPECT_TRUE(has_line(settings_text(), line)) << line;
            EXPECT_EQ(torvi::settings::load().*c.field, v) << c.key;
            torvi::settings::detail::reset_cache();
            EXPECT_EQ(torvi::settings::load().*c.field, v) << c.key << " read back from the file";
        }
    }
    // The switches that also tell a worker or a process-wide flag.
    while (mirror.try_recv()) {
    }
    run(cmd::SetMirrorTopmost{true});
    auto top = next_of<torvi::mirror::msg::Topmost>(mirror);
    ASSERT_TRUE(top);
    EXPECT_TRUE(top->on);
    run(cmd::SetMirrorControl{true});
    EXPECT_TRUE(torvi::mirror::control.load());
    run(cmd::SetMirrorControl{false});
    EXPECT_FALSE(torvi::mirror::control.load());
    while (phone_audio.try_recv()) {
    }
    run(cmd::SetPhoneAudio{true});
    auto pa = next_of<torvi::phoneaudio::msg::SetEnabled>(phone_audio);
    ASSERT_TRUE(pa);
    EXPECT_TRUE(pa->on);
    while (laser.try_recv()) {
    }
    run(cmd::SetLaser{false});
    auto la = next_of<torvi::laser::msg::Enable>(laser);
    ASSERT_TRUE(la);
    EXPECT_FALSE(la->on);
    // Turning call ducking off gives back a lowered volume and a paused medium;
    // turning it on tells nobody.
    while (mixer.try_recv() || media.try_recv()) {
    }
    run(cmd::SetCallDuck{true});
    EXPECT_FALSE(mixer.try_recv());
    EXPECT_FALSE(media.try_recv());
    run(cmd::SetCallDuck{false});
    auto cv = next_of<torvi::mixer::msg::CallVolume>(mixer);
    auto cp = next_of<torvi::media::msg::CallPause>(media);
    ASSERT_TRUE(cv && cp);
    EXPECT_FALSE(cv->lower);
    EXPECT_FALSE(cp->pause);
    EXPECT_GE(torvi::test::log_count("[SEC] exigir pareamento: false"), 1u);
}

TEST_F(Commands, RequirePairingSwitchDecidesWhetherAnUnpairedStartIsASession) {
    // Without pairing required an unpaired start is a session; with it, refused.
    run(cmd::SetRequirePairing{false});
    from_phone(start());
    EXPECT_TRUE(core->session());
    run(cmd::SetRequirePairing{true});
    from_phone(peer::bye());
    from_phone(start());
    EXPECT_FALSE(core->session());
    auto d = reply(peer::type::session_refused);
    ASSERT_TRUE(d);
    EXPECT_EQ((*d)[4], 1);
}

TEST_F(Commands, ServerSwitchSendsTheBareByeAndIgnoresDatagramsUntilOn) {
    core->set_require_pairing(false);
    from_phone(start());
    ASSERT_TRUE(core->session());
    run(cmd::ToggleServer{});
    std::array<std::uint8_t, 1500> buf{};
    std::optional<peer::Bytes> bye;
    for (int i = 0; i < 5 && !bye; ++i) {
        auto r = phone.recv_from(buf);
        ASSERT_TRUE(r);
        if (peer::is_msg(peer::View(buf.data(), r->length), peer::type::bye))
            bye = peer::Bytes(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(r->length));
    }
    ASSERT_TRUE(bye);
    EXPECT_EQ(*bye, (peer::Bytes{0x4B, 0x51, 0x09, 0x07}));
    from_phone(peer::discover());
    from_phone(start());
    EXPECT_FALSE(reply(peer::type::hello_reply));
    EXPECT_FALSE(core->session());
    run(cmd::ToggleServer{});
    EXPECT_FALSE(reply(peer::type::bye)) << "turning on sends nothing";
    from_phone(peer::discover());
    EXPECT_TRUE(reply(peer::type::hello_reply));
}

// Forgotten is said only once pairing.bin is written; a store that cannot be
// written (its key gone meanwhile) says so, and the phone stays refused, at
// the next start too.
TEST_F(Commands, ForgetPairingsIsSaidOnlyOnceWrittenAndTheNextStartIsRefused) {
    const fs::path dir = home.state() / "Torvi";
    for (const bool key_gone : {false, true}) {
        SCOPED_TRACE(key_gone ? "the key gone" : "written");
        if (key_gone) {
            ASSERT_TRUE(sec::add_phone(store->store, {"Pixel", phone_id, pair_key, 0}));
            fs::rename(dir / "pairing.key", dir / "pairing.key.kept");
            fs::create_directory(dir / "pairing.key");
        }
        torvi::log::detail::reset();
        paired_session();
        link_up();
        run(cmd::ForgetPairings{});
        EXPECT_TRUE(reply(peer::type::bye));
        EXPECT_FALSE(core->session());
        ASSERT_TRUE(torvi::filewriter::flush());
        while (snapshots.try_recv()) {
        }
        core->periodic(now + 1s);
        auto snap = snapshots.try_recv();
        ASSERT_TRUE(snap);
        EXPECT_TRUE(snap->paired_names.empty());
        std::string log;
        for (const auto& l : torvi::log::recent_lines()) log += l + "\n";
        if (!key_gone) {
            EXPECT_TRUE(sec::load_store(dir).phones.empty()) << "pairing.bin keeps no phone";
            EXPECT_TRUE(activity_has(7, "Pareamentos apagados neste PC"));
            EXPECT_EQ(snap->status_line, "Pareamentos apagados");
            EXPECT_FALSE(snap->forget_unwritten);
            EXPECT_EQ(snap->unread_notice, "Pareamentos apagados");
            run(cmd::ReadNotice{static_cast<std::uint64_t>(snap->unread_notice_id)});
        } else {
            EXPECT_EQ(log.find("[SEC] pareamentos apagados"), std::string::npos) << log;
            EXPECT_NE(log.find("[SEC] pareamentos não apagados de pairing.bin: pairing.key ilegível; recusados até que se "
                               "grave (pairing.forget gravado)"),
                      std::string::npos)
                << log;
            EXPECT_TRUE(activity_has(8, "Pareamentos não apagados no disco"));
            EXPECT_NE(snap->unread_notice.find("não puderam ser esquecidos no disco (pairing.key ilegível)"),
                      std::string::npos)
                << snap->unread_notice;
            EXPECT_TRUE(snap->forget_unwritten) << "the page says it too";
        }

        const auto token = discover_token();
        from_phone(peer::with_session_trailer(start(), phone_id, token, pair_key));
        auto d = reply(peer::type::session_refused);
        ASSERT_TRUE(d);
        EXPECT_EQ((*d)[4], 2);
        EXPECT_FALSE(core->session());

        if (key_gone) {
            // The key back, the next start: still refused, and now written.
            fs::remove(dir / "pairing.key");
            fs::rename(dir / "pairing.key.kept", dir / "pairing.key");
            EXPECT_TRUE(fs::exists(dir / "pairing.forget"));
            EXPECT_TRUE(sec::load_store(dir).phones.empty());
            EXPECT_FALSE(fs::exists(dir / "pairing.forget")) << "done once written";
            EXPECT_TRUE(sec::load_store(dir).phones.empty());
        }
    }
}

TEST_F(Commands, ForgetPairingsWithoutPairingRequiredKeepsTheSession) {
    core->set_require_pairing(false);
    from_phone(start());
    ASSERT_TRUE(core->session());
    run(cmd::ForgetPairings{});
    EXPECT_TRUE(core->session());
    EXPECT_FALSE(reply(peer::type::bye));
    EXPECT_TRUE(store->store.phones.empty());
}

TEST_F(Commands, ForgetPairingsClosesTheLinkSessionOfTheForgottenKey) {
    auto listener = torvi::platform::TcpListener::bind_any(0);
    ASSERT_TRUE(listener);
    auto phone_end = torvi::platform::tcp_connect("127.0.0.1", listener->local_port(), 2000ms);
    ASSERT_TRUE(phone_end);
    auto pc_end = listener->accept();
    ASSERT_TRUE(pc_end);
    link_up();
    {
        std::lock_guard lk(core->workers.link->mu);
        core->workers.link->session->socket = std::make_shared<torvi::platform::TcpStream>(std::move(*pc_end));
    }
    run(cmd::ForgetPairings{});
    phone_end->set_timeouts(2000ms, 2000ms);
    std::array<std::uint8_t, 1> b{};
    EXPECT_FALSE(phone_end->read_exact(b)) << "the phone sees its link end";
}

TEST_F(Commands, PcSoundSwitchTellsThePhoneOnlyWhenItChanges) {
    core->set_require_pairing(false);
    run(cmd::SetPcSound{true});
    EXPECT_TRUE(activity_has(8, "Som do PC no celular: conecte o celular primeiro"));

    from_phone(start());
    (void)reply(peer::type::stream_state);
    ASSERT_FALSE(core->session()->streaming) << "a 2.24 app starts with the PC sound off";
    run(cmd::SetPcSound{true});
    auto d = reply(peer::type::stream_state);
    ASSERT_TRUE(d);
    auto st = peer::parse_stream_state(*d);
    ASSERT_TRUE(st);
    EXPECT_TRUE(st->streaming);
    EXPECT_TRUE(activity_has(0, "Som do PC no celular ligado neste PC"));
    EXPECT_GE(torvi::test::log_count("[AUDIO] som do PC no celular: ligado (neste PC)"), 1u);

    const auto entries = activity().size();
    run(cmd::SetPcSound{true});
    EXPECT_FALSE(reply(peer::type::stream_state));
    EXPECT_EQ(activity().size(), entries);

    // The phone's own switch says so in the same words.
    from_phone(peer::stream_control(false, 1));
    d = reply(peer::type::stream_state);
    ASSERT_TRUE(d);
    EXPECT_FALSE(peer::parse_stream_state(*d)->streaming);
    EXPECT_TRUE(activity_has(0, "Som do PC no celular desligado pelo celular"));
    EXPECT_GE(torvi::test::log_count("[AUDIO] som do PC no celular: desligado (pelo celular)"), 1u);
}

TEST_F(Commands, LinkRequestsGoOutWithTheirKinds) {
    link_up();
    torvi::main::phone_app_version_code.store(2'024'003);

    run(cmd::OpenPhoneScreen{});
    run(cmd::ClosePhoneScreen{});
    run(cmd::SendTestNotification{});
    auto sent = link_sent();
    ASSERT_EQ(sent.size(), 3u);
    using S = torvi::ui::UiSnapshot;
    // Each answered where it was clicked: the screen card, the script row.
    auto shown = wait_answer(&S::screen_answer);
    EXPECT_EQ(shown.screen_answer, "Pedido de tela enviado: confirme no celular");
    EXPECT_TRUE(shown.screen_answer_ok);
    EXPECT_EQ(shown.system_answer, "Aviso de teste enviado ao celular");
    EXPECT_TRUE(shown.system_answer_ok);
    EXPECT_EQ(sent[0].kind, 14);
    EXPECT_EQ(sent[0].payload, torvi::protocol::Bytes{1});
    EXPECT_EQ(sent[1].kind, 14);
    EXPECT_EQ(sent[1].payload, torvi::protocol::Bytes{0});
    EXPECT_EQ(sent[2].kind, 21);
    std::size_t at = 1;
    EXPECT_EQ(sent[2].payload[0], 1) << "with sound";
    EXPECT_EQ(torvi::linkstr::read_str(sent[2].payload, at), "Aviso do PC");
    auto body = torvi::linkstr::read_str(sent[2].payload, at);
    ASSERT_TRUE(body);
    EXPECT_TRUE(body->starts_with("Teste das ")) << *body;
    EXPECT_TRUE(activity_has(0, "Pedido de tela enviado: confirme no celular"));
    EXPECT_TRUE(activity_has(0, "Aviso de teste enviado ao celular"));
    EXPECT_TRUE(next_of<torvi::mirror::msg::Close>(mirror));

    // A notification button: its key as a link string, then the button.
    torvi::appstate::with_state([](torvi::appstate::AppState& s) {
        torvi::appstate::PhoneNotification n;
        n.id = 7;
        n.key = "0|com.chat|42";
        n.actions = {"Responder", "Arquivar", "Marcar como lido"};
        s.notifications.push_front(n);
    });
    run(cmd::PressNotificationButton{7, 2});
    shown = wait_answer(&S::messages_answer);
    EXPECT_EQ(shown.messages_answer, "Botão enviado ao celular: Marcar como lido");
    EXPECT_TRUE(shown.messages_answer_ok);
    sent = link_sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].kind, 0x14);
    at = 0;
    EXPECT_EQ(torvi::linkstr::read_str(sent[0].payload, at), "0|com.chat|42");
    ASSERT_EQ(sent[0].payload.size(), at + 1);
    EXPECT_EQ(sent[0].payload[at], 2);
    run(cmd::PressNotificationButton{8, 0});
    EXPECT_TRUE(link_sent().empty());
    EXPECT_TRUE(activity_has(8, "Botão não enviado: celular desconectado ou notificação já fechada"));
}

TEST_F(Commands, LinkRequestsWithoutALinkSayWhy) {
    using S = torvi::ui::UiSnapshot;
    run(cmd::OpenPhoneScreen{});
    EXPECT_TRUE(activity_has(8, "Tela do celular: o celular não está conectado"));
    auto shown = wait_answer(&S::screen_answer);
    EXPECT_EQ(shown.screen_answer, "Tela do celular: o celular não está conectado");
    EXPECT_FALSE(shown.screen_answer_ok);
    run(cmd::SendTestNotification{});
    EXPECT_TRUE(activity_has(8, "Avisos precisam do app 2.13 no celular"));
    EXPECT_EQ(wait_answer(&S::system_answer).system_answer, "Avisos precisam do app 2.13 no celular");
    torvi::main::phone_app_version_code.store(2'013'000);
    run(cmd::SendTestNotification{});
    EXPECT_TRUE(activity_has(8, "Aviso não enviado: celular desconectado"));
    shown = wait_answer(&S::system_answer);
    EXPECT_EQ(shown.system_answer, "Aviso não enviado: celular desconectado");
    EXPECT_FALSE(shown.system_answer_ok);
    run(cmd::ReplyToNotification{"ok", 3});
    EXPECT_TRUE(activity_has(8, "Resposta não enviada: celular desconectado ou mensagem sem resposta"));
}

TEST_F(Commands, FoldersAndDocumentsOpenInTheFileManager) {
    const auto received = home.root() / "Recebidos";
    run(cmd::OpenReceivedFolder{});
    run(cmd::OpenBackupFolder{});
    EXPECT_TRUE(fs::is_directory(received));
    EXPECT_TRUE(fs::is_directory(home.root() / "Backup"));
    run(cmd::OpenDocument{0});
    run(cmd::OpenDocument{1});
    run(cmd::OpenDocument{7});
    run(cmd::OpenDocument{2});
    run(cmd::OpenSoundSettings{});
    const std::string notices = "open " + torvi::owner::texts().repository +
                                "/releases/latest/download/THIRD-PARTY-NOTICES.txt";
    const std::vector<std::string> want = {
        "folder " + received.string(),
        "folder " + (home.root() / "Backup").string(),
        "open " + torvi::owner::texts().terms,
        notices,
        notices,
        "folder " + torvi::log::captures_dir()->string(),
        "sound settings",
    };
    EXPECT_EQ(calls, want);
    EXPECT_TRUE(fs::is_directory(*torvi::log::captures_dir()));
}

// The feed's newest failure line, waited for: openers report from the
// thread that waited for them.
std::string wait_newest_failure() {
    std::string said;
    for (int i = 0; i < 400 && said.empty(); ++i) {
        said = torvi::appstate::with_state([](const torvi::appstate::AppState& s) {
            for (const auto& a : s.activity)
                if (a.kind == torvi::appstate::kind::failure) return a.text;
            return std::string();
        });
        if (said.empty()) std::this_thread::sleep_for(25ms);
    }
    return said;
}

// With neither a file manager nor an opener on the desktop, a history click,
// the records folder and the saved diagnostics say why, in the window's language.
TEST_F(Commands, ShowingWithoutAFileManagerSaysWhy) {
    const fs::path no_programs = home.root() / "no-programs";
    fs::create_directories(no_programs);
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    std::optional<std::string> old_bus;
    if (const char* d = std::getenv("DBUS_SESSION_BUS_ADDRESS")) old_bus = d;
    setenv("PATH", no_programs.c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (home.root() / "no-bus").string()).c_str(), 1);
    core->desktop.open_folder = torvi::main::open_folder_or_report;
    core->desktop.show_in_folder = torvi::main::show_in_folder_or_report;

    const auto file = home.root() / "foto.jpg";
    write_file(file, "x");
    torvi::appstate::update_history({"foto.jpg", "10:00", "Salvo", file, 1, true, true});
    struct Case {
        const char* lang;
        torvi::ui::UiCommand command;
        std::string prefix;
    };
    const Case cases[] = {
        {"en", cmd::ShowHistoryItem{0, torvi::appstate::history_snapshot()[0].id},
         "No file manager is installed to show " + home.root().string()},
        {"es", cmd::OpenDocument{2}, "No hay un gestor de archivos instalado para mostrar "},
        {"fr", cmd::SaveDiagnostics{}, "Aucun gestionnaire de fichiers n'est installé pour afficher "},
        {"pt", cmd::OpenReceivedFolder{}, "Nenhum gerenciador de arquivos instalado para mostrar "},
    };
    for (const auto& c : cases) {
        torvi::i18n::init_language(c.lang);
        torvi::appstate::detail::reset();
        torvi::appstate::update_history({"foto.jpg", "10:00", "Salvo", file, 1, true, true});
        auto command = c.command;
        if (auto* h = std::get_if<cmd::ShowHistoryItem>(&command)) h->record_id = torvi::appstate::history_snapshot()[0].id;
        run(command);
        // Kept in Portuguese, shown in the language of the moment.
        const std::string said = torvi::i18n::tr_formatted(wait_newest_failure());
        EXPECT_TRUE(said.starts_with(c.prefix)) << c.lang << ": " << said;
    }
    torvi::i18n::init_language("pt");
    setenv("PATH", old_path.c_str(), 1);
    if (old_bus)
        setenv("DBUS_SESSION_BUS_ADDRESS", old_bus->c_str(), 1);
    else
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// An opener that exits 4 (no program for the type, which xdg-mime names
// none for) is said in the feed for the document clicked, and for a
// folder, in the window's language.
TEST_F(Commands, AFailedOpenerIsSaid) {
    const fs::path bin = home.root() / "fake-bin";
    fs::create_directories(bin);
    write_file(bin / "xdg-open", "#!/bin/sh\nexit 4\n");
    write_file(bin / "xdg-mime", "#!/bin/sh\nexit 4\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    fs::permissions(bin / "xdg-mime", fs::perms::owner_all);
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
    core->feature<torvi::features::DocumentsFeature>().open_document = torvi::features::open_or_report;
    core->desktop.open_folder = torvi::main::open_folder_or_report;
    write_file(home.root() / "share/doc/torvi-server" / "THIRD-PARTY-NOTICES.txt", "x");
    struct Case {
        const char* lang;
        torvi::ui::UiCommand command;
        std::string want;
    };
    const Case cases[] = {
        {"pt", cmd::OpenDocument{1}, "Nenhum programa abre arquivos .txt"},
        {"en", cmd::OpenDocument{1}, "No program opens .txt files"},
        {"fr", cmd::OpenReceivedFolder{}, "Aucun gestionnaire de fichiers n'est installé pour afficher "},
    };
    for (const auto& c : cases) {
        torvi::i18n::init_language(c.lang);
        torvi::appstate::detail::reset();
        run(c.command);
        const std::string said = torvi::i18n::tr_formatted(wait_newest_failure());
        EXPECT_TRUE(said.starts_with(c.want)) << c.lang << ": " << said;
    }
    torvi::i18n::init_language("pt");
    // Each read where its click was: the document on About, the captures
    // folder on System, the folders and the history on Files.
    struct Page {
        torvi::ui::UiCommand command;
        std::string torvi::ui::UiSnapshot::*answer;
        bool torvi::ui::UiSnapshot::*ok;
        std::string want;
    };
    const Page pages[] = {
        {cmd::OpenDocument{1}, &torvi::ui::UiSnapshot::about_answer, &torvi::ui::UiSnapshot::about_answer_ok,
         "Nenhum programa abre arquivos .txt"},
        {cmd::OpenDocument{2}, &torvi::ui::UiSnapshot::system_answer, &torvi::ui::UiSnapshot::system_answer_ok,
         "Nenhum gerenciador de arquivos instalado para mostrar "},
        {cmd::OpenReceivedFolder{}, &torvi::ui::UiSnapshot::files_answer, &torvi::ui::UiSnapshot::files_answer_ok,
         "Nenhum gerenciador de arquivos instalado para mostrar " + (home.root() / "Recebidos").string()},
    };
    for (const auto& p : pages) {
        run(p.command);
        const auto shown = wait_answer(p.answer);
        EXPECT_TRUE((shown.*p.answer).starts_with(p.want)) << shown.*p.answer;
        EXPECT_FALSE(shown.*p.ok);
    }
    setenv("PATH", old_path.c_str(), 1);
}

// The clicks whose result a worker sends back are answered on their page:
// the turn-off of the monitor and the webcam's switch and install, by the
// worker's reply; the dismiss and the phone file, by the core itself.
TEST_F(Commands, EveryPageAnswersItsClick) {
    using S = torvi::ui::UiSnapshot;
    struct Case {
        const char* name;
        torvi::ui::UiCommand command;
        // What the worker answers with the reply its message carries.
        std::function<bool()> worker;
        std::string S::*answer;
        bool S::*ok;
        std::string want;
        bool want_ok;
    };
    const Case cases[] = {
        {"monitor refuses", cmd::TurnOffMonitor{},
         [this] {
             auto m = next_of<torvi::monitor::MonitorOff>(monitor);
             if (m) m->reply.failed("A tela recusou desligar: este desktop não oferece DPMS");
             return m.has_value();
         },
         &S::monitor_answer, &S::monitor_answer_ok, "A tela recusou desligar: este desktop não oferece DPMS", false},
        {"camera missing", cmd::SetVirtualWebcam{true},
         [this] {
             auto m = next_of<torvi::webcam::msg::Enable>(webcam);
             if (m) m->reply.failed(torvi::webcam::missing_camera_text(false));
             return m.has_value() && m->on;
         },
         &S::webcam_answer, &S::webcam_answer_ok, "Falta o v4l2loopback: instale o pacote v4l2loopback-dkms", false},
        {"camera installed", cmd::RegisterWebcam32{},
         [this] {
             auto m = next_of<torvi::webcam::msg::Register32>(webcam);
             if (m) m->reply.done("Torvi Camera instalada");
             return m.has_value();
         },
         &S::webcam_answer, &S::webcam_answer_ok, "Torvi Camera instalada", true},
        {"dismissed without a phone", cmd::DismissNotification{1}, nullptr, &S::messages_answer,
         &S::messages_answer_ok, "Dispensada só no PC: o celular não foi avisado", false},
        {"a file of an old listing", cmd::FetchPhoneFile{0, true, "a.jpg", 99}, nullptr, &S::files_answer,
         &S::files_answer_ok, "A lista mudou antes do clique: tente de novo", false},
    };
    for (const auto& c : cases) {
        run(c.command);
        if (c.worker) {
            ASSERT_TRUE(c.worker()) << c.name << ": the worker got no message";
        }
        const auto shown = wait_answer(c.answer);
        EXPECT_EQ(shown.*c.answer, c.want) << c.name;
        EXPECT_EQ(shown.*c.ok, c.want_ok) << c.name;
    }
}

TEST_F(Commands, DiagnosticsGoToTheDesktopWithTheMicStatusBeforeTheLog) {
    const auto desktop = home.root() / "Mesa";
    fs::create_directories(desktop);
    write_file(home.config() / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"" + desktop.string() + "\"\n");
    {
        const auto& status = core->feature<torvi::features::MicFeature>().status;
        std::lock_guard lk(status->mu);
        status->text = "Microfone: cabo virtual ausente";
    }
    torvi::log::append("[TEST] linha do log");
    run(cmd::SaveDiagnostics{});
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(desktop)) files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u);
    const auto name = files[0].filename().string();
    EXPECT_TRUE(name.starts_with("Torvi-diagnostico-PC-")) << name;
    EXPECT_TRUE(name.ends_with("Z.txt")) << name;
    EXPECT_EQ(name.find_first_of(": "), std::string::npos) << name;
    const auto text = read_file(files[0]);
    EXPECT_NE(text.find("\nServidor ligado: true\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nMicrofone: cabo virtual ausente\n\n--- log (últimas linhas) ---\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[TEST] linha do log"), std::string::npos);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], "select " + files[0].string());
    // "Salvar" answers on its page, with where the file went.
    const auto shown = wait_answer(&torvi::ui::UiSnapshot::system_answer);
    EXPECT_EQ(shown.system_answer, "Diagnóstico salvo em " + files[0].string());
    EXPECT_TRUE(shown.system_answer_ok);
}

TEST_F(Commands, DiagnosticsThatCannotBeWrittenAreReported) {
    // No Desktop folder on disk, and a temporary folder that cannot be made.
    write_file(home.config() / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"" + (home.root() / "nada").string() + "\"\n");
    write_file(home.root() / "cache-file", "x");
    setenv("XDG_CACHE_HOME", (home.root() / "cache-file").c_str(), 1);
    run(cmd::SaveDiagnostics{});
    setenv("XDG_CACHE_HOME", (home.root() / "cache").c_str(), 1);
    EXPECT_TRUE(calls.empty());
    ASSERT_FALSE(activity().empty());
    EXPECT_EQ(activity().front().kind, 8);
    EXPECT_TRUE(activity().front().text.starts_with("Diagnóstico não salvo em Torvi-diagnostico-PC-"))
        << activity().front().text;
}

TEST_F(Commands, DiagnosticsWithoutADesktopGoToTheTemporaryFolder) {
    write_file(home.config() / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"" + (home.root() / "nada").string() + "\"\n");
    run(cmd::SaveDiagnostics{});
    ASSERT_EQ(calls.size(), 1u);
    const fs::path shown = calls[0].substr(std::string("select ").size());
    EXPECT_EQ(shown.parent_path(), *torvi::platform::temp_folder());
    EXPECT_TRUE(fs::is_regular_file(shown));
}

// One row per command: each reaches its effect or its worker's channel. They
// run in the order of the command table.
TEST_F(Commands, EveryCommandReachesItsEffect) {
    EXPECT_EQ(core->unhandled_commands(), std::vector<std::size_t>{}) << "by index in the variant";
    link_up();
    torvi::main::phone_app_version_code.store(2'024'003);
    {
        std::lock_guard lk(core->pairing.slot->mu);
        core->pairing.slot->request = {"Pixel", Clock::now(), 123456};
    }
    const auto desktop = home.root() / "Mesa";
    fs::create_directories(desktop);
    write_file(home.config() / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"" + desktop.string() + "\"\n");
    const auto kept = home.root() / "kept.txt";
    write_file(kept, "k");
    torvi::mirror::window_open.store(true);

    auto called = [this](const std::string& what) {
        return [this, what] {
            const bool found = std::find(calls.begin(), calls.end(), what) != calls.end();
            calls.clear();
            return found;
        };
    };
    auto line = [this](const std::string& l) { return [this, l] { return has_line(settings_text(), l); }; };
    auto link_kind = [this](std::uint8_t kind) {
        return [this, kind] {
            for (const auto& m : link_sent())
                if (m.kind == kind) return true;
            return false;
        };
    };
    // The link string at `at` of the one message of that kind.
    auto link_str = [this](std::uint8_t kind, std::size_t at, std::string want) {
        return [this, kind, at, want] {
            for (const auto& m : link_sent()) {
                std::size_t o = at;
                if (m.kind == kind && torvi::linkstr::read_str(m.payload, o) == want) return true;
            }
            return false;
        };
    };
    auto activity_text = [this](std::uint8_t kind, std::string text) {
        return [this, kind, text] { return activity_has(kind, text); };
    };

    int read_notice = 0;
    struct Row {
        torvi::ui::UiCommand command;
        std::function<bool()> effect;
    };
    const std::vector<Row> rows = {
        {cmd::ToggleServer{}, [this] { return !core->server_on(); }},
        {cmd::SetVirtualWebcam{true}, [this] {
             auto m = next_of<torvi::webcam::msg::Enable>(webcam);
             return m && m->on;
         }},
        {cmd::RegisterWebcam32{}, [this] { return next_of<torvi::webcam::msg::Register32>(webcam).has_value(); }},
        {cmd::SaveDiagnostics{}, [&] { return !fs::is_empty(desktop) && calls.size() == 1 && calls[0].starts_with("select "); }},
        {cmd::InstallVirtualMic{}, [this] { return next_of<torvi::mic::msg::InstallVirtualMic>(mic).has_value(); }},
        {cmd::AllowFirewall{}, called("firewall")},
        {cmd::SwitchAudioDriver{false}, called("driver restore")},
        {cmd::UsePcInternet{}, called("metric")},
        {cmd::RunUpdate{}, called("update")},
        {cmd::OpenDocument{0}, called("open " + torvi::owner::texts().terms)},
        {cmd::PickFilesToSend{}, called("pick files")},
        {cmd::OpenReceivedFolder{}, called("folder " + (home.root() / "Recebidos").string())},
        {cmd::OpenCopiedLinkOnPhone{}, called("toast Abrir no celular | Nenhum link copiado no PC | Copie um link http(s) no PC")},
        {cmd::OpenBackupFolder{}, called("folder " + (home.root() / "Backup").string())},
        {cmd::PickReceiveFolder{}, called("pick folder")},
        {cmd::ResetReceiveFolder{}, [this] { return next_of<torvi::folderstats::Rescan>(folder_stats).has_value(); }},
        {cmd::ShowHistoryItem{0, 0}, called("select " + kept.string())},
        {cmd::CancelTransfer{}, [this] { return core->workers.link->cancel_send.exchange(false); }},
        {cmd::AnswerPairing{true, 123456}, [this] {
             auto a = answers.try_recv();
             return a && a->accept && a->code == 123456;
         }},
        {cmd::ForgetPairings{}, [this] { return store->store.phones.empty(); }},
        {cmd::FindPhone{true}, activity_text(8, "Encontrar celular: Nenhum celular conectado")},
        {cmd::SetRemoteInput{false}, line("remote_input=0")},
        {cmd::SetRequirePairing{false}, line("require_pairing=0")},
        {cmd::SetClipAuto{false}, line("clip_auto=0")},
        {cmd::SetDeck{false}, line("deck=0")},
        {cmd::SetNotifShow{false}, line("notif_show=0")},
        {cmd::SetNotifSound{false}, line("notif_sound=0")},
        {cmd::SetNotifCalls{false}, line("notif_calls=0")},
        {cmd::SetShowOnConnect{true}, line("show_on_connect=1")},
        {cmd::SetMirrorTopmost{true}, [this] {
             auto m = next_of<torvi::mirror::msg::Topmost>(mirror);
             return m && m->on && has_line(settings_text(), "mirror_topmost=1");
         }},
        {cmd::OpenPhoneScreen{}, link_kind(14)},
        {cmd::ClosePhoneScreen{}, [this] { return next_of<torvi::mirror::msg::Close>(mirror).has_value(); }},
        {cmd::SetMonitorBrightness{40}, [this] {
             auto m = next_of<torvi::monitor::SetBrightness>(monitor);
             return m && m->percent == 40;
         }},
        {cmd::TurnOffMonitor{}, [this] { return next_of<torvi::monitor::MonitorOff>(monitor).has_value(); }},
        {cmd::OpenSoundSettings{}, called("sound settings")},
        {cmd::SendClipboard{}, activity_text(8, "Área de transferência do PC vazia")},
        {cmd::SetModesAuto{false}, line("modes_auto=0")},
        {cmd::SetCallDuck{false}, [this] { return next_of<torvi::mixer::msg::CallVolume>(mixer).has_value(); }},
        {cmd::ReplyToNotification{"ok", 99},
         activity_text(8, "Resposta não enviada: celular desconectado ou mensagem sem resposta")},
        {cmd::DismissNotification{5}, [=, this] { return link_kind(16)() && !torvi::appstate::find_notification(5); }},
        {cmd::PressNotificationButton{5, 1}, link_kind(0x14)},
        {cmd::SetCallPause{true}, line("call_pause=1")},
        {cmd::SendTestNotification{}, link_kind(21)},
        {cmd::BrowsePhoneFolder{"DCIM"}, [&] {
             const bool asked = link_str(22, 4, "DCIM")();
             answer_dcim();
             return asked;
         }},
        {cmd::OpenPhoneEntry{0, "Camera"}, link_str(22, 4, "DCIM/Camera")},
        {cmd::PhoneFolderUp{}, link_str(22, 4, "")},
        {cmd::ReloadPhoneFolder{}, link_str(22, 4, "DCIM")},
        {cmd::FetchPhoneFile{1, true, "a.jpg"}, [=, this] {
             return link_str(24, 1, "DCIM/a.jpg")() && activity_has(1, "Abrir pedido ao celular: a.jpg");
         }},
        {cmd::SetMirrorControl{false}, [] { return !torvi::mirror::control.load(); }},
        {cmd::SetPhoneAudio{false}, [this] {
             auto m = next_of<torvi::phoneaudio::msg::SetEnabled>(phone_audio);
             return m && !m->on;
         }},
        {cmd::SetRecording{true}, [this] {
             auto m = next_of<torvi::mirror::msg::Record>(mirror);
             return m && m->on;
         }},
        {cmd::SetLaser{false}, [this] {
             auto m = next_of<torvi::laser::msg::Enable>(laser);
             return m && !m->on;
         }},
        {cmd::SetPcSound{true}, activity_text(8, "Som do PC no celular: conecte o celular primeiro")},
        {cmd::WindowShown{}, [this] {
             while (snapshots.try_recv()) {
             }
             core->periodic(Clock::now());
             return snapshots.try_recv().has_value();
         }},
        {cmd::ReadNotice{}, [&] {
             const int now_shown = core->build_snapshot(Clock::now()).unread_notice_id;
             return read_notice != 0 && now_shown != read_notice;
         }},
    };
    // Each kind of the table, in its order, has its one row.
#define TORVI_KIND(N, ...) #N,
#define TORVI_KIND_H(...) TORVI_STR(TORVI_HEAD(__VA_ARGS__)),
#define TORVI_STR(x) TORVI_STR_(x)
#define TORVI_STR_(x) #x
    const char* const kinds[] = {TORVI_WINDOW_COMMANDS(TORVI_KIND, TORVI_KIND, TORVI_KIND_H)};
    ASSERT_EQ(std::size(kinds), std::variant_size_v<torvi::ui::UiCommand>);
    ASSERT_EQ(rows.size(), std::size(kinds));
    for (std::size_t kind = 0; kind < std::size(kinds); ++kind) {
        const auto at = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.command.index() == kind; });
        ASSERT_NE(at, rows.end()) << "no row for " << kinds[kind];
        const std::size_t i = static_cast<std::size_t>(at - rows.begin());
        torvi::appstate::detail::reset();
        torvi::appstate::with_state([](torvi::appstate::AppState& s) {
            torvi::appstate::PhoneNotification n;
            n.id = 5;
            n.key = "k5";
            s.notifications.push_front(n);
        });
        torvi::appstate::update_history({"kept.txt", "10:00", "Salvo", kept, 1, true, true});
        calls.clear();
        // The phone-folder clicks name the listing shown at that moment.
        auto command = rows[i].command;
        const auto shown = torvi::phonefs::browser_state().changes;
        if (auto* o = std::get_if<cmd::OpenPhoneEntry>(&command)) o->revision = shown;
        if (auto* f = std::get_if<cmd::FetchPhoneFile>(&command)) f->revision = shown;
        if (auto* h = std::get_if<cmd::ShowHistoryItem>(&command)) h->record_id = torvi::appstate::history_snapshot()[0].id;
        // The notice shown at that moment.
        if (auto* r = std::get_if<cmd::ReadNotice>(&command)) {
            core->set_notice("Aviso", Clock::now());
            read_notice = core->build_snapshot(Clock::now()).unread_notice_id;
            r->id = static_cast<std::uint64_t>(read_notice);
        }
        run(command);
        EXPECT_TRUE(rows[i].effect()) << kinds[kind];
    }
}

}  // namespace
