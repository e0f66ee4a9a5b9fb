#include "core/corestate.hpp"
#include "features/folders/folders.hpp"
#include "features/clipboard/clipboard.hpp"
#include "features/documents/documents.hpp"
#include "features/media/media.hpp"
#include "features/mic/mic.hpp"
#include "features/mirror/mirror.hpp"
#include "features/monitor/monitor.hpp"
#include "features/netpath/netpath.hpp"
#include "features/phonesound/phonesound.hpp"
#include "features/sounddriver/sounddriver.hpp"
#include "features/updates/updates.hpp"
#include "features/webcam/webcam.hpp"

#include "base/appstate.hpp"
#include "base/filewriter.hpp"
#include "base/log.hpp"
#include "base/owner.hpp"
#include "base/settings.hpp"
#include "features/phonefiles/phonefs.hpp"
#include "link/folders.hpp"
#include "link/linkstr.hpp"
#include "link/transfer.hpp"
#include "phone_crypto.hpp"
#include "phone_wire.hpp"
#include "platform/folders.hpp"
#include "platform/shell.hpp"
#include "support/core_phone.hpp"
#include "support/eventually.hpp"
#include "support/fake_bus.hpp"
#include "support/fake_file_manager.hpp"
#include "ui/lists.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <future>
#include <set>
#include <thread>

namespace fs = std::filesystem;
namespace cmd = torvi::ui::cmd;
namespace sec = torvi::security;
using torvi::main::Clock;
using torvi::test::read_file;
using torvi::test::write_file;
using namespace std::chrono_literals;

namespace {

// The phone answers the latest folder request with these entries.
void answer(std::string path, std::vector<torvi::link::PhoneEntry> entries) {
    torvi::link::feature::PhoneFolderListing l;
    l.request_id = torvi::phonefs::browser_state().sequence;
    l.ok = true;
    l.path = std::move(path);
    l.entries = std::move(entries);
    torvi::phonefs::apply_listing(l);
}

// DCIM holds a folder and a file.
void answer_dcim() { answer("DCIM", {{"Camera", true, 0, 0}, {"a.jpg", false, 10, 0}}); }

class FakeClipboard : public torvi::clipboard::Clipboard {
public:
    bool set_text(std::string_view, bool) override { return false; }
    std::optional<std::string> get_text() override { return text; }
    std::optional<std::string> text;
};

// A core whose workers, link session and desktop services all lead into the
// test: every channel's far end, the link's writer queue and a record of the
// programs and dialogs the commands start.
class Commands : public torvi::test::CorePhoneFixture {
protected:
    void SetUp() override {
        CorePhoneFixture::SetUp();
        torvi::appstate::detail::reset();
        torvi::main::phone_app_version_code.store(0);
        torvi::mirror::window_open.store(false);
        torvi::mirror::recording.store(false);
        torvi::webcam::recording.store(false);
        auto& w = core->workers;
        namespace f = torvi::features;
        std::tie(core->feature<f::WebcamFeature>().webcam, webcam) = torvi::chan::unbounded<torvi::webcam::WebcamCommand>();
        std::tie(core->feature<f::MicFeature>().mic, mic) = torvi::chan::unbounded<torvi::mic::MicCommand>();
        auto& screen = core->feature<f::MirrorFeature>();
        std::tie(screen.laser, laser) = torvi::chan::unbounded<torvi::laser::LaserMessage>();
        std::tie(core->feature<f::PhoneSoundFeature>().phone_audio, phone_audio) =
            torvi::chan::unbounded<torvi::phoneaudio::PhoneAudioCommand>();
        auto& m = core->feature<f::MediaFeature>();
        std::tie(m.media, media) = torvi::chan::unbounded<torvi::media::MediaCommand>();
        std::tie(m.mixer, mixer) = torvi::chan::unbounded<torvi::mixer::MixerCommand>();
        std::tie(screen.mirror, mirror) = torvi::chan::unbounded<torvi::mirror::MirrorCommand>();
        std::tie(core->feature<torvi::features::FoldersFeature>().stats, folder_stats) =
            torvi::chan::unbounded<torvi::folderstats::Command>();
        std::tie(core->feature<torvi::features::MonitorFeature>().monitor, monitor) =
            torvi::chan::unbounded<torvi::monitor::Command>();
        std::tie(core->pairing.answers, answers) = torvi::chan::bounded<sec::PairingAnswer>(4);
        w.link->folders = {home.root() / "Recebidos", home.root() / "Backup", home.root() / "tmp"};

        auto& d = core->desktop;
        d.clipboard = clip;
        auto rec = [this](std::string what) { calls.push_back(std::move(what)); };
        d.open_folder = [rec](const fs::path& p, torvi::answer::Reply) { rec("folder " + p.string()); };
        d.show_in_folder = [rec](const fs::path& p, torvi::answer::Reply) { rec("select " + p.string()); };
        auto& sound = core->feature<f::SoundDriverFeature>();
        sound.open_sound_settings = [rec, this]() -> std::expected<void, std::string> {
            rec("sound settings");
            if (sound_settings_missing) return std::unexpected(std::string("pavucontrol: No such file or directory"));
            return {};
        };
        auto& docs = core->feature<f::DocumentsFeature>();
        docs.document_folders = {home.root() / "bin", home.root() / "share/doc/torvi-server"};
        docs.open_document = [rec](const std::string& target, torvi::answer::Reply) { rec("open " + target); };
        auto& files = core->feature<torvi::features::FoldersFeature>();
        files.pick_files = [rec, this](std::shared_ptr<torvi::link::LinkState> l) {
            rec(l == core->workers.link ? "pick files" : "pick files: other link");
        };
        files.pick_receive_folder = [rec](std::shared_ptr<torvi::link::LinkState>, std::function<void()> rescan) {
            rec(rescan ? "pick folder" : "pick folder: no stats channel");
        };
        sound.switch_audio_driver = [rec](bool apply) { rec(apply ? "driver apply" : "driver restore"); };
        core->feature<f::UpdatesFeature>().run_update = [rec] { rec("update"); };
        core->feature<f::NetPathFeature>().allow_firewall = [rec] { rec("firewall"); };
        core->feature<f::NetPathFeature>().use_pc_internet = [rec] { rec("metric"); };
        d.toast = [rec](const std::string& t, const std::string& x, const std::string& l) {
            rec("toast " + t + " | " + x + " | " + l);
        };
        core->feature<f::ClipboardFeature>().clipboard_image = [this](auto done) { done(image); };
    }

    void TearDown() override {
        torvi::main::phone_app_version_code.store(0);
        torvi::mirror::window_open.store(false);
        CorePhoneFixture::TearDown();
    }

    void run(const torvi::ui::UiCommand& c) { core->handle_command(c, now); }
    torvi::ui::UiSnapshot wait_answer(std::string torvi::ui::UiSnapshot::*answer);

    // Registers a link session whose writer queue the test reads.
    void link_up() {
        auto [tx, rx] = torvi::chan::bounded<torvi::link::LinkMessage>(torvi::link::writer_queue_capacity);
        link_rx = std::move(rx);
        std::lock_guard lk(core->workers.link->mu);
        core->workers.link->session = torvi::link::SessionHandle{tx, nullptr, nullptr, 1};
        core->workers.link->connected = true;
    }

    std::vector<torvi::link::LinkMessage> link_sent() {
        std::vector<torvi::link::LinkMessage> out;
        if (!link_rx) return out;
        while (auto m = link_rx->try_recv()) out.push_back(std::move(*m));
        return out;
    }

    std::vector<torvi::appstate::ActivityEntry> activity() { return torvi::appstate::activity_copy(); }
    bool activity_has(std::uint8_t kind, const std::string& text) {
        for (const auto& e : activity())
            if (e.kind == kind && e.text == text) return true;
        return false;
    }

    // The file once the writer thread has written what it was handed.
    std::string settings_text() {
        EXPECT_TRUE(torvi::filewriter::flush());
        return read_file(*torvi::settings::path());
    }

    template <class T, class V>
    static std::optional<T> next_of(torvi::chan::Receiver<V>& rx) {
        while (auto m = rx.try_recv())
            if (auto* p = std::get_if<T>(&*m)) return *p;
        return std::nullopt;
    }

    std::shared_ptr<FakeClipboard> clip = std::make_shared<FakeClipboard>();
    std::optional<torvi::protocol::Bytes> image;
    std::vector<std::string> calls;
    bool sound_settings_missing = false;
    torvi::chan::Receiver<torvi::webcam::WebcamCommand> webcam;
    torvi::chan::Receiver<torvi::mic::MicCommand> mic;
    torvi::chan::Receiver<torvi::laser::LaserMessage> laser;
    torvi::chan::Receiver<torvi::phoneaudio::PhoneAudioCommand> phone_audio;
    torvi::chan::Receiver<torvi::media::MediaCommand> media;
    torvi::chan::Receiver<torvi::mixer::MixerCommand> mixer;
    torvi::chan::Receiver<torvi::mirror::MirrorCommand> mirror;
    torvi::chan::Receiver<torvi::folderstats::Command> folder_stats;
    torvi::chan::Receiver<torvi::monitor::Command> monitor;
    torvi::chan::Receiver<sec::PairingAnswer> answers;
    std::optional<torvi::chan::Receiver<torvi::link::LinkMessage>> link_rx;
};

bool has_line(const std::string& text, const std::string& line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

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

// With no sound panel on the desktop the user learns why nothing opened.
TEST_F(Commands, SoundSettingsThatCannotOpenSayWhy) {
    sound_settings_missing = true;
    run(torvi::ui::cmd::OpenSoundSettings{});
    EXPECT_TRUE(activity_has(torvi::appstate::kind::failure,
                             "Configurações de som: nenhum painel encontrado (instale o pavucontrol)"));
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

TEST_F(Commands, ForgetPairingsEndsAPairedSessionAndTheNextStartIsRefused) {
    paired_session();
    link_up();
    run(cmd::ForgetPairings{});
    EXPECT_TRUE(reply(peer::type::bye));
    EXPECT_FALSE(core->session());
    EXPECT_TRUE(sec::load_store(home.state() / "Torvi").phones.empty()) << "pairing.bin keeps no phone";
    EXPECT_TRUE(activity_has(7, "Pareamentos apagados neste PC"));
    while (snapshots.try_recv()) {
    }
    core->periodic(now + 1s);
    auto snap = snapshots.try_recv();
    ASSERT_TRUE(snap);
    EXPECT_EQ(snap->status_line, "Pareamentos apagados");
    EXPECT_TRUE(snap->paired_names.empty());

    const auto token = discover_token();
    from_phone(peer::with_session_trailer(start(), phone_id, token, pair_key));
    auto d = reply(peer::type::session_refused);
    ASSERT_TRUE(d);
    EXPECT_EQ((*d)[4], 2);
    EXPECT_FALSE(core->session());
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

TEST_F(Commands, FindPhoneRingsThreeTimes700msApart) {
    auto cipher = paired_session();
    (void)sealed_of_kind(cipher, 3);
    run(cmd::FindPhone{true});
    std::vector<peer::Bytes> rings = sealed_of_kind(cipher, 3);
    EXPECT_EQ(rings.size(), 1u) << "the first ring goes at once";
    core->periodic(now + 699ms);
    EXPECT_TRUE(sealed_of_kind(cipher, 3).empty()) << "not before 0.7 s";
    for (auto at : {700ms, 1400ms, 2100ms, 2800ms}) {
        core->periodic(now + at);
        for (auto& r : sealed_of_kind(cipher, 3)) rings.push_back(r);
    }
    ASSERT_EQ(rings.size(), 3u);
    for (const auto& r : rings) EXPECT_EQ(r, peer::Bytes{1});
    while (snapshots.try_recv()) {
    }
    core->periodic(now + 4s);
    auto snap = snapshots.try_recv();
    ASSERT_TRUE(snap);
    EXPECT_TRUE(snap->find_phone_active);

    run(cmd::FindPhone{false});
    auto stop = sealed_of_kind(cipher, 3);
    ASSERT_EQ(stop.size(), 1u);
    EXPECT_EQ(stop[0], peer::Bytes{0});
}

// However the phone goes, the window's "Parar alarme" goes back to "Encontrar".
TEST_F(Commands, FindPhoneRingEndsWhenThePhoneGoes) {
    // How the phone goes, and when the window next looks.
    const std::tuple<const char*, std::function<void()>, Clock::duration> ways[] = {
        {"the phone says bye", [this] { from_phone(peer::bye()); }, 1s},
        {"the server goes off", [this] { run(cmd::ToggleServer{}); }, 2s},
        {"the phone falls silent", [this] { core->periodic(now + 10s); }, 11s},
    };
    for (const auto& [way, leave, look] : ways) {
        SCOPED_TRACE(way);
        if (!core->server_on()) run(cmd::ToggleServer{});
        (void)paired_session();
        run(cmd::FindPhone{true});
        while (snapshots.try_recv()) {
        }
        leave();
        EXPECT_FALSE(core->session());
        core->periodic(now + look);
        // The core sends a snapshot only when it differs, so the newest one
        // since the phone went is what the window shows.
        std::optional<torvi::ui::UiSnapshot> snap;
        while (auto s = snapshots.try_recv()) snap = std::move(*s);
        ASSERT_TRUE(snap);
        EXPECT_FALSE(snap->find_phone_active);
    }
}

TEST_F(Commands, FindPhoneWithoutAPairedSessionTellsWhy) {
    run(cmd::FindPhone{false});
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(activity().empty()) << "stopping a ring nobody hears shows nothing";

    run(cmd::FindPhone{true});
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0],
              "toast Encontrar celular | Nenhum celular conectado: abra o Torvi no celular e toque em Conectar | ");
    EXPECT_TRUE(activity_has(8, "Encontrar celular: Nenhum celular conectado"));

    core->set_require_pairing(false);
    from_phone(start());
    run(cmd::FindPhone{true});
    EXPECT_TRUE(activity_has(8, "Encontrar celular: O celular está conectado sem pareamento"));
    EXPECT_FALSE(reply(peer::type::sealed));
}

TEST_F(Commands, SendClipboardSendsTheTextAsSealedFragments) {
    auto cipher = paired_session();
    (void)sealed_of_kind(cipher, 2);
    std::string text;
    for (int i = 0; i < 300; ++i) text += "linha " + std::to_string(i) + " · ";
    clip->text = text;
    run(cmd::SendClipboard{});
    auto frags = sealed_of_kind(cipher, 2);
    ASSERT_GE(frags.size(), 2u);
    peer::Reassembly r;
    std::optional<std::string> whole;
    for (const auto& f : frags)
        if (auto w = r.feed(f)) whole = w;
    ASSERT_TRUE(whole);
    EXPECT_EQ(*whole, text);
    std::size_t chars = 0;
    for (int i = 0; i < 300; ++i) chars += 6 + std::to_string(i).size() + 3;
    EXPECT_TRUE(activity_has(2, "Área de transferência enviada (" + std::to_string(chars) + " caracteres)"));
}

TEST_F(Commands, SendClipboardPrefersTheTextTheWatcherReported) {
    auto cipher = paired_session();
    (void)sealed_of_kind(cipher, 2);
    auto [tx, rx] = torvi::chan::bounded<std::string>(8);
    core->feature<torvi::features::ClipboardFeature>().texts = std::move(rx);
    core->set_require_pairing(true);
    run(cmd::SetClipAuto{false});
    ASSERT_TRUE(tx.try_send("copiado antes"));
    core->periodic(now);
    EXPECT_TRUE(sealed_of_kind(cipher, 2).empty()) << "not sent by itself with clip_auto off";
    clip->text.reset();
    image = torvi::protocol::Bytes{1, 2, 3};  // no link session: the image is not looked at
    run(cmd::SendClipboard{});
    auto frags = sealed_of_kind(cipher, 2);
    ASSERT_EQ(frags.size(), 1u);
    peer::Reassembly r;
    EXPECT_EQ(r.feed(frags[0]), "copiado antes");
    EXPECT_TRUE(activity_has(2, "Área de transferência enviada (13 caracteres)"));
}

TEST_F(Commands, SendClipboardReportsWhatStopsIt) {
    // Nothing on the clipboard and no link for an image.
    run(cmd::SendClipboard{});
    EXPECT_TRUE(activity_has(8, "Área de transferência do PC vazia"));

    // Text, but the phone is connected without pairing.
    torvi::appstate::detail::reset();
    core->set_require_pairing(false);
    from_phone(start());
    clip->text = "oi";
    run(cmd::SendClipboard{});
    EXPECT_TRUE(activity_has(8, "Conecte e pareie o celular para enviar a cópia"));

    // An image with an older phone app: the text path, here with no text.
    torvi::appstate::detail::reset();
    clip->text.reset();
    image = torvi::protocol::Bytes{0x89, 'P', 'N', 'G'};
    link_up();
    torvi::main::phone_app_version_code.store(2'012'999);
    run(cmd::SendClipboard{});
    EXPECT_TRUE(activity_has(8, "Área de transferência do PC vazia"));
    EXPECT_TRUE(core->workers.link->send_queue.empty());
}

TEST_F(Commands, SendClipboardQueuesAnImageForANewEnoughLinkedPhone) {
    link_up();
    torvi::main::phone_app_version_code.store(2'013'000);
    image = torvi::protocol::Bytes(3000, 0x42);
    run(cmd::SendClipboard{});
    std::lock_guard lk(core->workers.link->mu);
    ASSERT_EQ(core->workers.link->send_queue.size(), 1u);
    const auto& e = core->workers.link->send_queue.front();
    EXPECT_EQ(e.name, "copia.png");
    EXPECT_TRUE(e.delete_after);
    EXPECT_EQ(e.file_class, 5);
    EXPECT_EQ(e.path.filename(), "copia-1.png");
    EXPECT_EQ(read_file(e.path), std::string(3000, 0x42));
    EXPECT_TRUE(activity_has(2, "Imagem da área de transferência enviada (3 KB)"));  // 2.93 KB
}

// The image is written by the thread that read it, before the core hears of
// it: the core's command returns while that thread is held, and when it takes
// the answer the file is there to be queued.
TEST_F(Commands, SendClipboardWritesTheImageOnTheReadingThread) {
    link_up();
    torvi::main::phone_app_version_code.store(2'013'000);
    std::promise<void> release;
    std::thread reader;
    core->feature<torvi::features::ClipboardFeature>().clipboard_image = [&](auto done) {
        reader = std::thread([done, held = release.get_future()]() mutable {
            held.wait();
            done(torvi::protocol::Bytes(700, 0x42));
        });
    };
    run(cmd::SendClipboard{});
    auto images = [] {
        std::vector<fs::path> found;
        for (const auto& e : fs::directory_iterator(*torvi::platform::temp_folder()))
            if (e.path().filename().string().starts_with("copia-")) found.push_back(e.path());
        return found;
    };
    EXPECT_TRUE(images().empty()) << "nothing is written before the image is read";
    release.set_value();
    reader.join();
    const auto written = images();
    ASSERT_EQ(written.size(), 1u) << "written on the reading thread, before the core took the answer";
    EXPECT_EQ(read_file(written[0]), std::string(700, 0x42));
    {
        std::lock_guard lk(core->workers.link->mu);
        EXPECT_TRUE(core->workers.link->send_queue.empty());
    }
    core->periodic(now);
    std::lock_guard lk(core->workers.link->mu);
    ASSERT_EQ(core->workers.link->send_queue.size(), 1u);
    EXPECT_EQ(core->workers.link->send_queue.front().path, written[0]);
}

// Images the watcher reports (files it wrote) go to a linked phone new enough
// for them, and only while the user lets the clipboard follow the phone; the
// others are removed.
TEST_F(Commands, WatchedClipboardImagesAreQueuedWhileClipAutoIsOn) {
    auto [tx, rx] = torvi::chan::bounded<torvi::clipimg::SavedImage>(2);
    core->feature<torvi::features::ClipboardFeature>().images = std::move(rx);
    auto watched = [&](const std::string& name, std::size_t size) {
        const auto path = home.root() / name;
        write_file(path, std::string(size, 0x42));
        EXPECT_TRUE(tx.try_send(torvi::clipimg::SavedImage{path, size}));
        return path;
    };
    (void)paired_session();
    run(cmd::SetClipAuto{true});
    core->periodic(now);
    EXPECT_FALSE(torvi::clipboard::send_images.load()) << "no link session yet";
    const auto early = watched("early.png", 3);
    core->periodic(now);

    link_up();
    const auto sent = watched("sent.png", 5000);
    core->periodic(now);
    EXPECT_TRUE(torvi::clipboard::send_images.load());
    {
        std::lock_guard lk(core->workers.link->mu);
        ASSERT_EQ(core->workers.link->send_queue.size(), 1u) << "the image before the link came is dropped";
        const auto& e = core->workers.link->send_queue.front();
        EXPECT_EQ(e.name, "copia.png");
        EXPECT_TRUE(e.delete_after);
        EXPECT_EQ(e.file_class, 5);
        EXPECT_EQ(e.path, sent);
    }
    EXPECT_EQ(torvi::test::log_count("[CLIP] imagem PC -> celular (5000 bytes)"), 1u);

    run(cmd::SetClipAuto{false});
    const auto late = watched("late.png", 2);
    core->periodic(now);
    EXPECT_FALSE(torvi::clipboard::send_images.load());
    {
        std::lock_guard lk(core->workers.link->mu);
        EXPECT_EQ(core->workers.link->send_queue.size(), 1u);
    }
    EXPECT_TRUE(torvi::testing::eventually([&] { return !fs::exists(early) && !fs::exists(late); }))
        << "an image not sent is not left in the temporary folder";
    EXPECT_TRUE(fs::exists(sent));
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

TEST_F(Commands, PhoneBrowserOpensFoldersAndFetchesFilesOnly) {
    torvi::phonefs::detail::reset();
    link_up();
    torvi::main::phone_app_version_code.store(2'024'003);
    run(cmd::BrowsePhoneFolder{"DCIM"});
    ASSERT_EQ(link_sent().size(), 1u);
    answer_dcim();

    // A file or a place past the list opens nothing; a folder or a place past
    // the list fetches nothing.
    const auto shown = torvi::phonefs::browser_state().changes;
    run(cmd::OpenPhoneEntry{1, "a.jpg", shown});
    run(cmd::OpenPhoneEntry{2, "", shown});
    run(cmd::FetchPhoneFile{0, true, "Camera", shown});
    run(cmd::FetchPhoneFile{5, false, "", shown});
    EXPECT_TRUE(link_sent().empty());
    EXPECT_TRUE(activity().empty());

    // Another name at that place, or a listing that changed since: nothing.
    run(cmd::FetchPhoneFile{1, false, "b.jpg", shown});
    run(cmd::FetchPhoneFile{1, false, "a.jpg", shown + 1});
    run(cmd::OpenPhoneEntry{0, "Camera", shown - 1});
    EXPECT_TRUE(link_sent().empty());

    run(cmd::FetchPhoneFile{1, false, "a.jpg", shown});
    auto sent = link_sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].kind, 24);
    std::size_t at = 1;
    EXPECT_EQ(sent[0].payload[0], 0) << "saved, not opened";
    EXPECT_EQ(torvi::linkstr::read_str(sent[0].payload, at), "DCIM/a.jpg");
    EXPECT_TRUE(activity_has(1, "Baixar pedido ao celular: a.jpg"));

    {
        std::lock_guard lk(core->workers.link->mu);
        core->workers.link->session.reset();
    }
    run(cmd::FetchPhoneFile{1, true, "a.jpg", torvi::phonefs::browser_state().changes});
    EXPECT_EQ(torvi::phonefs::browser_state().message, "Celular desconectado");
    torvi::phonefs::detail::reset();
}

// The window showed DCIM; a new listing of another folder lands before the
// click reaches the core.
TEST_F(Commands, AClickOnAReplacedListingFetchesNothing) {
    torvi::phonefs::detail::reset();
    link_up();
    torvi::main::phone_app_version_code.store(2'024'003);
    run(cmd::BrowsePhoneFolder{"DCIM"});
    answer_dcim();
    (void)link_sent();
    const auto shown = torvi::phonefs::browser_state().changes;

    run(cmd::BrowsePhoneFolder{"Music"});
    answer("Music", {{"Albums", true, 0, 0}, {"a.jpg", false, 99, 0}});
    (void)link_sent();

    run(cmd::FetchPhoneFile{1, true, "a.jpg", shown});
    run(cmd::OpenPhoneEntry{0, "Camera", shown});
    EXPECT_TRUE(link_sent().empty()) << "same name, other listing";
    EXPECT_TRUE(activity().empty());

    // After the refresh the window names the new listing.
    run(cmd::FetchPhoneFile{1, true, "a.jpg", torvi::phonefs::browser_state().changes});
    auto sent = link_sent();
    ASSERT_EQ(sent.size(), 1u);
    std::size_t at = 1;
    EXPECT_EQ(torvi::linkstr::read_str(sent[0].payload, at), "Music/a.jpg");
    torvi::phonefs::detail::reset();
}

TEST_F(Commands, RepliesAndDismissalsNameTheNotificationByItsKey) {
    link_up();
    torvi::appstate::with_state([](torvi::appstate::AppState& s) {
        torvi::appstate::PhoneNotification n;
        n.id = 3;
        n.key = "0|chat|9";
        n.reply_allowed = true;
        s.notifications.push_front(n);
    });
    run(cmd::ReplyToNotification{"já vou", 3});
    run(cmd::DismissNotification{3});
    auto sent = link_sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].kind, 15);
    std::size_t at = 0;
    EXPECT_EQ(torvi::linkstr::read_str(sent[0].payload, at), "0|chat|9");
    EXPECT_EQ(torvi::linkstr::read_str(sent[0].payload, at), "já vou");
    EXPECT_EQ(sent[1].kind, 16);
    EXPECT_FALSE(torvi::appstate::find_notification(3));
    EXPECT_TRUE(activity().empty());
}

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

TEST_F(Commands, CopiedLinkOpensOnThePhoneOrExplainsInAToast) {
    struct Case {
        const char* what;
        bool linked;
        std::uint32_t version;
        std::optional<std::string> clip_text;
        const char* failure;  // nullptr: sent
    };
    const Case cases[] = {
        {"no link session", false, 2'019'000, "https://a.example/x", "Celular não conectado"},
        {"old phone app", true, 2'018'999, "https://a.example/x", "Atualize o Torvi no celular"},
        {"no link in the text", true, 2'019'000, "sem link aqui", "Nenhum link copiado no PC"},
        {"empty clipboard", true, 2'019'000, std::nullopt, "Nenhum link copiado no PC"},
        {"sent", true, 2'019'000, "veja https://a.example/x?q=1 e http://b.example", nullptr},
    };
    for (const auto& c : cases) {
        calls.clear();
        link_rx.reset();
        {
            std::lock_guard lk(core->workers.link->mu);
            core->workers.link->session.reset();
        }
        if (c.linked) link_up();
        torvi::main::phone_app_version_code.store(c.version);
        clip->text = c.clip_text;
        run(cmd::OpenCopiedLinkOnPhone{});
        auto sent = link_sent();
        if (c.failure) {
            EXPECT_TRUE(sent.empty()) << c.what;
            ASSERT_EQ(calls.size(), 1u) << c.what;
            EXPECT_EQ(calls[0], std::string("toast Abrir no celular | ") + c.failure + " | Copie um link http(s) no PC")
                << c.what;
        } else {
            EXPECT_TRUE(calls.empty()) << c.what;
            ASSERT_EQ(sent.size(), 1u) << c.what;
            EXPECT_EQ(sent[0].kind, 0x1B);
            std::size_t at = 0;
            EXPECT_EQ(torvi::linkstr::read_str(sent[0].payload, at), "https://a.example/x?q=1");
            EXPECT_TRUE(activity_has(0, "Link aberto no celular: a.example/x?q=1"));
        }
    }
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

// The licence and the notices open from beside the program, else from the
// installed data folder, else from the web in the user's language.
TEST_F(Commands, DocumentsOpenTheLocalFileElseTheLocalizedAddress) {
    const auto beside = home.root() / "bin";
    const auto installed = home.root() / "share/doc/torvi-server";
    // The owner of the tests keeps the licence page on the site.
    const std::string site = torvi::owner::texts().site;
    ASSERT_EQ(torvi::owner::texts().terms, site + "licenca.html");
    const std::string notices_web = torvi::owner::texts().repository + "/releases/latest/download/THIRD-PARTY-NOTICES.txt";
    struct Case {
        const char* what;
        const char* lang;
        std::vector<fs::path> files;
        std::uint8_t which;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"no licence, Portuguese", "pt", {}, 0, site + "licenca.html"},
        {"no licence, French", "fr", {}, 0, site + "fr/licenca.html"},
        {"licence of another language only", "en", {beside / "LICENSE.txt"}, 0, site + "en/licenca.html"},
        {"licence beside the program", "pt", {beside / "LICENSE.txt"}, 0, (beside / "LICENSE.txt").string()},
        {"licence installed", "es", {installed / "LICENSE.es.txt"}, 0, (installed / "LICENSE.es.txt").string()},
        {"beside wins over installed", "en", {beside / "LICENSE.en.txt", installed / "LICENSE.en.txt"}, 0,
         (beside / "LICENSE.en.txt").string()},
        {"no notices", "pt", {}, 1, notices_web},
        {"notices installed", "fr", {installed / "THIRD-PARTY-NOTICES.txt"}, 1,
         (installed / "THIRD-PARTY-NOTICES.txt").string()},
    };
    for (const auto& c : cases) {
        fs::remove_all(beside);
        fs::remove_all(installed);
        for (const auto& f : c.files) write_file(f, "x");
        torvi::i18n::init_language(c.lang);
        calls.clear();
        run(cmd::OpenDocument{c.which});
        EXPECT_EQ(calls, std::vector<std::string>{"open " + c.want}) << c.what;
    }
    torvi::i18n::init_language("pt");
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

// The snapshot once the page's answer came, or after a generous deadline.
torvi::ui::UiSnapshot Commands::wait_answer(std::string torvi::ui::UiSnapshot::*answer) {
    torvi::ui::UiSnapshot s;
    for (int i = 0; i < 400; ++i) {
        core->periodic(Clock::now());
        s = core->build_snapshot(Clock::now());
        if (!(s.*answer).empty()) break;
        std::this_thread::sleep_for(25ms);
    }
    return s;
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

// An opener that exits 4 (no program for the type) is said in the feed
// for the document clicked, and for a folder, in the window's language.
TEST_F(Commands, AFailedOpenerIsSaid) {
    const fs::path bin = home.root() / "fake-bin";
    fs::create_directories(bin);
    write_file(bin / "xdg-open", "#!/bin/sh\nexit 4\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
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

// A document is not handed to a text program that runs in a terminal, which
// would start where nobody sees it: About says so, with the file's place; a
// graphical one is started and About names what it opened.
TEST_F(Commands, ADocumentOpensOnlyInAWindowAndSaysSo) {
    const fs::path bin = home.root() / "fake-bin";
    const fs::path apps = home.root() / "data/applications";
    fs::create_directories(bin);
    fs::create_directories(apps);
    write_file(bin / "xdg-open", "#!/bin/sh\necho \"$1\" > " + (home.root() / "opened").string() + "\n");
    write_file(bin / "xdg-mime", "#!/bin/sh\nif [ \"$2\" = filetype ]; then echo text/plain; else cat " +
                                     (home.root() / "default").string() + "; fi\n");
    for (const char* p : {"xdg-open", "xdg-mime"}) fs::permissions(bin / p, fs::perms::owner_all);
    write_file(apps / "vim.desktop", "[Desktop Entry]\nName=Vim\nExec=vim %F\nTerminal=true\n");
    write_file(apps / "mousepad.desktop", "[Desktop Entry]\nName=Mousepad\nExec=mousepad %F\nTerminal=false\n");
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
    setenv("XDG_DATA_HOME", (home.root() / "data").c_str(), 1);
    core->feature<torvi::features::DocumentsFeature>().open_document = torvi::features::open_text_or_report;
    const fs::path notices = home.root() / "share/doc/torvi-server" / "THIRD-PARTY-NOTICES.txt";
    write_file(notices, "x");
    using S = torvi::ui::UiSnapshot;
    struct Case {
        const char* program;
        bool ok;
        std::string want;
    };
    const Case cases[] = {
        {"vim.desktop", false,
         "O programa de texto padrão (Vim) roda num terminal, que não abre daqui: o arquivo está em " + notices.string()},
        {"mousepad.desktop", true, "Aberto: THIRD-PARTY-NOTICES.txt"},
    };
    for (const auto& c : cases) {
        write_file(home.root() / "default", std::string(c.program) + "\n");
        fs::remove(home.root() / "opened");
        run(cmd::OpenDocument{1});
        const auto shown = wait_answer(&S::about_answer);
        EXPECT_EQ(shown.about_answer, c.want) << c.program;
        EXPECT_EQ(shown.about_answer_ok, c.ok) << c.program;
        EXPECT_EQ(fs::exists(home.root() / "opened"), c.ok) << c.program << ": handed to the opener";
    }
    unsetenv("XDG_DATA_HOME");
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

TEST_F(Commands, RecordingStartsOnlyWhatIsThereAndStopsWhatRuns) {
    struct Case {
        const char* what;
        bool screen, mirror_open, mirror_recording, cam_in_use, cam_recording;
        std::optional<bool> mirror_record, webcam_record;
        const char* failure;
    };
    const Case cases[] = {
        {"screen, no mirror", true, false, false, false, false, {}, {},
         "Para gravar a tela, espelhe o celular primeiro"},
        {"screen, mirror open", true, true, false, false, false, true, {}, nullptr},
        {"screen, recording, window closed", true, false, true, false, false, false, {}, nullptr},
        {"webcam not in use", false, false, false, false, false, {}, {},
         "Para gravar a webcam, abra a \"Torvi Camera\" em um app do PC"},
        {"webcam in use", false, false, false, true, false, {}, true, nullptr},
        {"webcam recording", false, false, false, true, true, {}, false, nullptr},
    };
    for (const auto& c : cases) {
        torvi::appstate::detail::reset();
        torvi::mirror::window_open.store(c.mirror_open);
        torvi::mirror::recording.store(c.mirror_recording);
        torvi::webcam::recording.store(c.cam_recording);
        {
            const auto& status = core->feature<torvi::features::WebcamFeature>().status;
            std::lock_guard lk(status->mu);
            status->in_use = c.cam_in_use;
        }
        run(cmd::SetRecording{c.screen});
        auto m = next_of<torvi::mirror::msg::Record>(mirror);
        auto w = next_of<torvi::webcam::msg::Record>(webcam);
        EXPECT_EQ(m.has_value(), c.mirror_record.has_value()) << c.what;
        if (m && c.mirror_record) {
            EXPECT_EQ(m->on, *c.mirror_record) << c.what;
        }
        EXPECT_EQ(w.has_value(), c.webcam_record.has_value()) << c.what;
        if (w && c.webcam_record) {
            EXPECT_EQ(w->on, *c.webcam_record) << c.what;
        }
        if (c.failure)
            EXPECT_TRUE(activity_has(8, c.failure)) << c.what;
        else
            EXPECT_TRUE(activity().empty()) << c.what;
    }
    torvi::mirror::recording.store(false);
    torvi::webcam::recording.store(false);
}

TEST_F(Commands, ReceiveFolderResetGoesBackToTheDefault) {
    torvi::settings::update([&](torvi::settings::Settings& s) { s.recv_dir = home.root(); });
    run(cmd::ResetReceiveFolder{});
    EXPECT_FALSE(torvi::settings::load().recv_dir);
    EXPECT_TRUE(has_line(settings_text(), "recv_dir="));
    EXPECT_EQ(torvi::link::folders(*core->workers.link).received, torvi::link::default_folders().received);
    EXPECT_TRUE(next_of<torvi::folderstats::Rescan>(folder_stats));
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
