// Media sessions: names, records and datagrams as pure functions, then the
// worker against a fake player on a private session bus, answering a test
// phone over loopback UDP.
#include "desktop/media.hpp"

#include "base/budget.hpp"
#include "base/log.hpp"
#include "support/eventually.hpp"
#include "support/fake_bus.hpp"
#include "support/fake_player.hpp"
#include "support/media_thread.hpp"

#include <gtest/gtest.h>

#include <sdbus-c++/sdbus-c++.h>

#include <array>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

#include <sys/stat.h>

extern char** environ;

namespace media = torvi::media;
namespace proto = torvi::protocol;
using torvi::platform::UdpSocket;
using namespace std::chrono_literals;

namespace {

TEST(MediaNames, PlayerIdsAsThePhoneShowsThem) {
    const std::pair<const char*, const char*> cases[] = {
        {"org.mpris.MediaPlayer2.vlc.instance4242", "VLC"},
        {"org.mpris.MediaPlayer2.spotify", "Spotify"},
        {"org.mpris.MediaPlayer2.firefox.instance_1_84", "Firefox"},
        {"org.mpris.MediaPlayer2.chromium.instance9", "chromium"},
        {"Spotify.exe", "Spotify"},
        {"Microsoft.ZuneMusic_8wekyb3d8bbwe!Microsoft.ZuneMusic", "Media Player"},
        {"C:\\Tools\\Player.EXE", "Player"},
        {"C:\\Tools\\player.Exe", "player.Exe"},
    };
    for (const auto& [id, name] : cases) EXPECT_EQ(media::app_name(id), name) << id;
}

TEST(MediaRecord, FromAPlayer) {
    torvi::platform::MediaPlayer p;
    p.id = "org.mpris.MediaPlayer2.vlc";
    p.status = "Playing";
    p.can_play = p.can_pause = p.can_seek = true;
    p.loop = "Playlist";
    p.position_us = 500'000'000;
    p.length_us = 200'000'000;
    p.title = "T";
    auto m = media::media_record(p);
    EXPECT_EQ(m.playback, 3);
    // Seeking allows "previous" (the start of the track); no shuffle property, no shuffle bit.
    EXPECT_EQ(m.controls, 0x01 | 0x02 | 0x08 | 0x10 | 0x40);
    EXPECT_EQ(m.position_ms, 200'000u);
    EXPECT_EQ(m.repeat, 2);
    EXPECT_EQ(m.art_id, 0u);
    p.art_url = "file:///x.png";
    p.status = "Stopped";
    m = media::media_record(p);
    EXPECT_EQ(m.playback, 1);
    EXPECT_EQ(m.art_id, media::art_id(m));
    EXPECT_NE(m.art_id, 0u);
    EXPECT_EQ(media::controls_text(0), "nenhum controle");
    EXPECT_EQ(media::controls_text(0x0F), "tocar, pausar, anterior, próxima");
}

TEST(AlbumArt, ChunksLocateThemselves) {
    struct Case {
        std::size_t size, count, last_offset, last_len;
    };
    for (const auto& c : {Case{0, 0, 0, 0}, Case{1300, 1, 0, 1300}, Case{1301, 2, 1300, 1},
                          Case{524'288, 404, 523'900, 388}}) {
        std::vector<std::uint8_t> cover(c.size, 0x5A);
        const auto d = media::art_datagrams(77, cover);
        ASSERT_EQ(d.size(), c.count) << c.size;
        if (d.empty()) continue;
        EXPECT_EQ(proto::get_u32(d.back(), 4), 77u);
        EXPECT_EQ(proto::get_u32(d.back(), 8), c.size);
        EXPECT_EQ(proto::get_u32(d.back(), 12), c.last_offset);
        EXPECT_EQ(d.back().size(), 16 + c.last_len);
        EXPECT_LE(d.front().size(), 1316u);
    }
}

TEST(AlbumArt, CoverSources) {
    const auto dir = std::filesystem::temp_directory_path() / ("torvi-cover-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "my music");
    const std::string png("\x89PNG\r\n\x1a\nDATA", 12), jpeg("\xff\xd8\xff\xe0JFIF", 8),
        webp("RIFF\x10\0\0\0WEBPVP8 ", 16);
    const auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return dir / name;
    };
    const auto small = write("my music/c.png", png);
    write("c.jpg", jpeg);
    write("c.webp", webp);
    write("limit.png", png + std::string(media::max_cover - png.size(), 'b'));
    write("big.png", png + std::string(media::max_cover, 'b'));
    write("key.pem", "-----BEGIN PRIVATE KEY-----\nMIIE\n");
    write("riff.wav", "RIFF\x10\0\0\0WAVEfmt ");
    write("empty.png", "");
    std::filesystem::create_symlink(small, dir / "link.png");
    // A FIFO nobody writes to: opening or reading it must not wait.
    ASSERT_EQ(::mkfifo((dir / "fifo.png").c_str(), 0600), 0);
    std::filesystem::create_directories(dir / "folder.png");

    const auto url = [&](const std::string& name) { return "file://" + (dir / name).string(); };
    struct Case {
        std::string url;
        std::optional<std::size_t> size;  // none: nothing is sent
    };
    const Case cases[] = {
        {"file://" + (dir / "my%20music" / "c.png").string(), png.size()},
        {"file://localhost" + (dir / "c.jpg").string(), jpeg.size()},
        {url("c.webp"), webp.size()},
        {url("limit.png"), media::max_cover},
        {url("big.png"), std::nullopt},
        {url("key.pem"), std::nullopt},
        {url("riff.wav"), std::nullopt},
        {url("empty.png"), std::nullopt},
        {url("link.png"), std::nullopt},
        {url("fifo.png"), std::nullopt},
        {url("folder.png"), std::nullopt},
        {url("missing.png"), std::nullopt},
        {"file://otherhost" + small.string(), std::nullopt},
        {"file://" + small.string() + "%zz", std::nullopt},
        {"ftp://127.0.0.1/c.png", std::nullopt},
        {"data:image/png;base64,AAAA", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = media::read_cover(c.url);
        ASSERT_EQ(got.has_value(), c.size.has_value()) << c.url;
        if (got) {
            EXPECT_EQ(got->size(), *c.size) << c.url;
        }
    }
    EXPECT_EQ(media::read_cover("file://" + (dir / "my%20music" / "c.png").string()),
              std::optional(std::vector<std::uint8_t>(png.begin(), png.end())));
    std::filesystem::remove_all(dir);
}

TEST(FullScreen, ModeAndText) {
    EXPECT_EQ(media::fullscreen_mode(std::nullopt, 3, "VLC"), std::make_pair(std::uint8_t{2}, std::string("VLC")));
    EXPECT_EQ(media::fullscreen_mode(std::nullopt, 2, "VLC"), std::make_pair(std::uint8_t{0}, std::string()));
    // No process, or this one (the mirror window), is never a game.
    EXPECT_EQ(media::fullscreen_mode(0u, 0, "").first, 0);
    EXPECT_EQ(media::fullscreen_mode(static_cast<std::uint32_t>(::getpid()), 3, "X").first, 2);
    // A process that cannot be looked at is named by its id.
    EXPECT_EQ(media::fullscreen_mode(0x7FFFFFF0u, 3, "X"), std::make_pair(std::uint8_t{1}, std::string("PID 2147483632")));

    std::string sixty;
    for (int i = 0; i < 30; ++i) sixty += "é";
    const auto d = media::build_media_status(1, sixty);
    ASSERT_EQ(d.size(), 6u + 48u);
    EXPECT_EQ(d[3], 0x16);
    EXPECT_EQ(d[5], 48);
    const auto odd = media::build_media_status(1, "a" + sixty);
    EXPECT_EQ(odd[5], 47);
}

// A process running under a given program name, ended with the object.
class NamedProcess {
public:
    NamedProcess(const std::filesystem::path& dir, const std::string& name, const std::string& program = "/bin/sleep",
                 std::vector<std::string> args = {"60"}) {
        const auto file = dir / name;
        std::filesystem::copy_file(program, file, std::filesystem::copy_options::overwrite_existing);
        args.insert(args.begin(), file.string());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&pid_, file.c_str(), nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    }
    ~NamedProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }

private:
    pid_t pid_ = -1;
};

// Debian's browsers and players in front of the screen are not games; other
// programs are, by the name of their program file.
TEST(FullScreen, BrowsersAndPlayersAreNotGames) {
    const auto dir = std::filesystem::temp_directory_path() / ("torvi-fs-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    struct Case {
        const char* program;
        std::uint8_t mode;
        const char* text;
    };
    const Case cases[] = {
        {"firefox-esr", 2, "Firefox"},  {"chromium", 2, "Firefox"},  {"epiphany", 2, "Firefox"},
        {"totem", 2, "Firefox"},        {"celluloid", 2, "Firefox"}, {"smplayer", 2, "Firefox"},
        {"kodi.bin", 2, "Firefox"},     {"vlc", 2, "Firefox"},       {"mpv", 2, "Firefox"},
        {"google-chrome", 2, "Firefox"}, {"FIREFOX", 2, "Firefox"},  {"supertuxkart", 1, "Supertuxkart"},
        {"game", 1, "Game"},            {"firefox-esr-x", 1, "Firefox-esr-x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        NamedProcess p(dir, c.program);
        ASSERT_GT(static_cast<int>(p.pid()), 0);
        EXPECT_EQ(media::fullscreen_mode(p.pid(), 3, "Firefox"), std::make_pair(c.mode, std::string(c.text)));
    }
    std::filesystem::remove_all(dir);
}

// ---- The worker against a fake player --------------------------------------

using torvi::test::FakePlayer;

struct MediaState {
    std::uint32_t seq = 0;
    int state = -1, controls = -1;
    std::uint32_t position = 0, duration = 0, art = 0;
    std::string app, title, artist, album;
    int shuffle = -1, repeat = -1;
};

MediaState parse_state(const std::vector<std::uint8_t>& d) {
    MediaState m;
    m.seq = proto::get_u32(d, 4);
    m.state = d[8];
    m.controls = d[9];
    m.position = proto::get_u32(d, 10);
    m.duration = proto::get_u32(d, 14);
    m.art = proto::get_u32(d, 18);
    std::size_t at = 22;
    for (auto* s : {&m.app, &m.title, &m.artist, &m.album}) {
        const std::size_t n = d.at(at);
        s->assign(d.begin() + static_cast<long>(at + 1), d.begin() + static_cast<long>(at + 1 + n));
        at += 1 + n;
    }
    m.shuffle = d.at(at);
    m.repeat = d.at(at + 1);
    EXPECT_EQ(at + 2, d.size());
    return m;
}

class MediaWorkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string started = torvi::test::run_out("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null");
        const auto nl = started.find('\n');
        if (nl == std::string::npos) {
            if (!torvi::testx::on_path("dbus-daemon")) GTEST_SKIP() << "dbus-daemon (package dbus) is not installed";
            FAIL() << "dbus-daemon is installed but did not start";
        }
        bus_pid_ = std::atoi(started.c_str() + nl + 1);
        if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) old_bus_ = old;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", started.substr(0, nl).c_str(), 1);
        phone_ = std::move(*UdpSocket::bind(0, true));
        phone_.set_recv_timeout(100ms);
    }
    void TearDown() override {
        tx_ = {};
        if (worker_) {
            EXPECT_TRUE(worker_->ended()) << "the media worker outlived its channel";
        }
        player_.reset();
        if (bus_pid_ > 0) ::kill(bus_pid_, SIGTERM);
        if (old_bus_) ::setenv("DBUS_SESSION_BUS_ADDRESS", old_bus_->c_str(), 1);
        else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

    void start_worker(bool linked = true) {
        auto [tx, rx] = torvi::chan::unbounded<media::MediaCommand>();
        tx_ = tx;
        torvi::test::MediaThread worker;
        ASSERT_TRUE(media::spawn_media_thread(std::move(*UdpSocket::bind(0, true)), std::move(rx), false));
        ASSERT_TRUE(worker.find());
        worker_ = worker;
        if (linked) link();
    }
    void link() { (void)tx_.send(media::msg::PeerAddress{torvi::platform::SockAddr::loopback(phone_.local_port())}); }

    // The next datagram of a type, within a bound.
    std::optional<std::vector<std::uint8_t>> next(std::uint8_t type, std::chrono::seconds limit = 6s) {
        std::array<std::uint8_t, 2048> buf{};
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end)
            if (auto got = phone_.recv_from(buf); got && got->length >= 4 && buf[3] == type)
                return std::vector<std::uint8_t>(buf.begin(), buf.begin() + static_cast<long>(got->length));
        return std::nullopt;
    }

    std::optional<MediaState> state_where(std::function<bool(const MediaState&)> ok) {
        for (int i = 0; i < 20; ++i) {
            auto d = next(0x09);
            if (!d) return std::nullopt;
            auto s = parse_state(*d);
            if (ok(s)) return s;
        }
        return std::nullopt;
    }

    int bus_pid_ = 0;
    std::optional<std::string> old_bus_;
    UdpSocket phone_;
    torvi::chan::Sender<media::MediaCommand> tx_;
    std::optional<torvi::test::MediaThread> worker_;
    std::unique_ptr<FakePlayer> player_;
};

TEST_F(MediaWorkerTest, StateReachesThePhoneAndFollowsChanges) {
    player_ = std::make_unique<FakePlayer>("org.mpris.MediaPlayer2.vlc.instance77", "");
    start_worker();
    const auto d = next(0x09);
    ASSERT_TRUE(d);
    const auto s = parse_state(*d);
    EXPECT_EQ(s.seq, 1u);
    EXPECT_EQ(s.state, 3);
    EXPECT_EQ(s.controls, 0x7F);
    EXPECT_EQ(s.duration, 240'000u);
    EXPECT_GE(s.position, 10'000u);
    EXPECT_EQ(s.app, "VLC");
    EXPECT_EQ(s.title, "Canção");
    EXPECT_EQ(s.artist, "Ana, Bia");
    EXPECT_EQ(s.album, std::string(250, 'a'));
    EXPECT_EQ(s.art, 0u);
    EXPECT_EQ(s.shuffle, 0);
    EXPECT_EQ(s.repeat, 0);
    // A playing player and nothing full screen: told once, after the state.
    const auto status = next(0x16);
    ASSERT_TRUE(status);
    EXPECT_EQ((*status)[4], 2);
    EXPECT_EQ(std::string(status->begin() + 6, status->end()), "VLC");

    player_->set_title("Outra");
    const auto changed = state_where([](const MediaState& m) { return m.title == "Outra"; });
    ASSERT_TRUE(changed);
    EXPECT_GT(changed->seq, 1u);

    // The player is asked again only when it signals: a jump in its track too.
    player_->seek(200'000'000);
    EXPECT_TRUE(state_where([](const MediaState& m) { return m.position >= 200'000u; }));
}

// Players are followed as they start and quit, without one at the start.
TEST_F(MediaWorkerTest, PlayersThatStartAndQuitLaterAreFollowed) {
    start_worker();
    const auto none = next(0x09);
    ASSERT_TRUE(none);
    EXPECT_EQ(parse_state(*none).app, "");

    player_ = std::make_unique<FakePlayer>("org.mpris.MediaPlayer2.vlc", "");
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(state_where([](const MediaState& m) { return m.app == "VLC" && m.state == 3; }));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);

    player_.reset();
    ASSERT_TRUE(state_where([](const MediaState& m) { return m.app.empty(); }));
    player_ = std::make_unique<FakePlayer>("org.mpris.MediaPlayer2.vlc", "");
    EXPECT_TRUE(state_where([](const MediaState& m) { return m.app == "VLC"; }));
}

// A program of any name that owns a player on the session bus counts as a
// player, so its full-screen video does not start game mode.
TEST_F(MediaWorkerTest, AProgramOwningAPlayerIsNotAGame) {
    const auto dir = std::filesystem::temp_directory_path() / ("torvi-mp-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    NamedProcess owner(dir, "arcade", "/usr/bin/python3",
                       {"-c", "import dbus, time\n"
                              "b = dbus.SessionBus()\n"
                              "b.request_name('org.mpris.MediaPlayer2.arcade')\n"
                              "time.sleep(60)\n"});
    auto sessions = torvi::platform::connect_media_sessions();
    ASSERT_TRUE(sessions);
    std::vector<std::uint32_t> pids;
    ASSERT_TRUE(torvi::testing::eventually([&] {
        pids = sessions->player_pids();
        return !pids.empty();
    }));
    EXPECT_EQ(pids, std::vector<std::uint32_t>{owner.pid()});
    EXPECT_EQ(media::fullscreen_mode(owner.pid(), 0, ""), std::make_pair(std::uint8_t{1}, std::string("Arcade")));
    EXPECT_EQ(media::fullscreen_mode(owner.pid(), 3, "Arcade", [&] { return sessions->player_pids(); }),
              std::make_pair(std::uint8_t{2}, std::string("Arcade")));
    std::filesystem::remove_all(dir);
}

TEST_F(MediaWorkerTest, ActionsCallThePlayer) {
    player_ = std::make_unique<FakePlayer>("org.mpris.MediaPlayer2.fake", "");
    start_worker();
    ASSERT_TRUE(next(0x09));
    const std::pair<media::msg::Action, const char*> cases[] = {
        {{1, 0}, "Play"},
        {{2, 0}, "Pause"},
        {{3, 0}, "PlayPause"},
        {{4, 0}, "Next"},
        {{6, 61'000}, "SetPosition /track/1 61000000"},
        {{7, 1}, "Shuffle on"},
        {{8, 1}, "LoopStatus Track"},
        {{8, 2}, "LoopStatus Playlist"},
        {{8, 5}, "LoopStatus None"},
        // 10 s into a seekable track: back to its start.
        {{5, 0}, "SetPosition /track/1 0"},
    };
    for (const auto& [action, call] : cases) {
        ASSERT_TRUE(tx_.send(action));
        EXPECT_TRUE(player_->got(call)) << call;
    }
    player_->set("Playing", 2'000'000);
    ASSERT_TRUE(tx_.send(media::msg::Action{5, 0}));
    EXPECT_TRUE(player_->got("Previous"));
    player_->set("Playing", 10'000'000, false);
    ASSERT_TRUE(tx_.send(media::msg::Action{5, 0}));
    EXPECT_TRUE(player_->got("Previous"));
}

// The phone follows the player used last, not the first one on the bus: a
// pause and a play from the phone reach the same player while another plays.
TEST_F(MediaWorkerTest, ThePlayerUsedLastIsTheOneControlled) {
    player_ = std::make_unique<FakePlayer>("org.mpris.MediaPlayer2.firefox", "");
    FakePlayer mpv("org.mpris.MediaPlayer2.mpv", "");
    start_worker();
    // Both play from the start: the bus's order decides.
    ASSERT_TRUE(state_where([](const MediaState& m) { return m.app == "Firefox"; }));

    // Paused on the PC, mpv is the one the user used last.
    mpv.set("Paused", 10'000'000);
    ASSERT_TRUE(state_where([](const MediaState& m) { return m.app == "mpv" && m.state == 2; }));
    ASSERT_TRUE(tx_.send(media::msg::Action{1, 0}));
    EXPECT_TRUE(mpv.got("Play"));
    mpv.set("Playing", 10'000'000);
    // The status text names it while both play.
    bool named = false;
    for (int i = 0; i < 10 && !named; ++i) {
        const auto status = next(0x16);
        ASSERT_TRUE(status);
        named = (*status)[4] == 2 && std::string(status->begin() + 6, status->end()) == "mpv";
    }
    EXPECT_TRUE(named);

    // Firefox resumed on the PC; the phone pauses it and plays it again.
    player_->set("Paused", 10'000'000);
    ASSERT_TRUE(state_where([](const MediaState& m) { return m.app == "Firefox" && m.state == 2; }));
    player_->set("Playing", 10'000'000);
    ASSERT_TRUE(state_where([](const MediaState& m) { return m.app == "Firefox" && m.state == 3; }));
    ASSERT_TRUE(tx_.send(media::msg::Action{2, 0}));
    EXPECT_TRUE(player_->got("Pause"));
    player_->set("Paused", 10'000'000);
    ASSERT_TRUE(state_where([](const MediaState& m) { return m.app == "Firefox" && m.state == 2; }));
    ASSERT_TRUE(tx_.send(media::msg::Action{1, 0}));
    EXPECT_TRUE(player_->got("Play"));
    EXPECT_TRUE(mpv.calls().empty());
}

// Players used while no phone is there keep their order of use: the phone
// that comes later gets the one used last, not the first on the bus.
TEST_F(MediaWorkerTest, PlayersUsedWithoutAPhoneKeepTheirOrder) {
    player_ = std::make_unique<FakePlayer>("org.mpris.MediaPlayer2.firefox", "");
    FakePlayer mpv("org.mpris.MediaPlayer2.mpv", "");
    player_->set("Paused", 10'000'000);
    mpv.set("Paused", 10'000'000);
    start_worker(false);
    // Followed from here on.
    ASSERT_TRUE(torvi::testing::eventually([] {
        for (const auto& l : torvi::log::recent_lines())
            if (l.find("[MEDIA] MPRIS no barramento de sessão: ok") != std::string::npos) return true;
        return false;
    }));
    player_->set("Playing", 10'000'000);
    player_->set("Paused", 10'000'000);
    mpv.set("Playing", 10'000'000);
    mpv.set("Paused", 10'000'000);
    link();
    ASSERT_TRUE(state_where([](const MediaState& m) { return m.app == "mpv" && m.state == 2; }));
    ASSERT_TRUE(tx_.send(media::msg::Action{1, 0}));
    EXPECT_TRUE(mpv.got("Play"));
    EXPECT_TRUE(player_->calls().empty());
}

// The phone sends commands at will: a flood of them writes a few lines a
// second, and says how many it left out.
TEST_F(MediaWorkerTest, ACommandFloodStaysWithinTheLogBudget) {
    player_ = std::make_unique<FakePlayer>("org.mpris.MediaPlayer2.fake", "");
    start_worker();
    ASSERT_TRUE(next(0x09));
    const auto cmd_lines = [] {
        std::size_t n = 0;
        for (const auto& l : torvi::log::recent_lines()) n += l.find("[MEDIA] cmd") != std::string::npos;
        return n;
    };
    const std::size_t before = cmd_lines();
    const auto t0 = std::chrono::steady_clock::now();
    constexpr int flood = 600;
    for (int i = 0; i < flood; ++i) ASSERT_TRUE(tx_.send(media::msg::Action{4, 0}));
    ASSERT_TRUE(tx_.send(media::msg::Action{7, 1}));
    ASSERT_TRUE(player_->got("Shuffle on"));
    const auto took = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - t0);
    const std::size_t lines = cmd_lines() - before;
    EXPECT_GE(lines, 1u);
    EXPECT_LE(lines, torvi::budget::lines_per_second * (static_cast<std::size_t>(took.count()) + 2));
    // The ones left out are counted in a later line.
    ASSERT_TRUE(torvi::testing::eventually([&] {
        for (const auto& l : torvi::log::recent_lines())
            if (l.find("[MEDIA] cmd") != std::string::npos && l.find(" omitidas)") != std::string::npos) return true;
        return false;
    }));
}

TEST_F(MediaWorkerTest, AHungPlayerDoesNotHoldUpLaterCommands) {
    // Owns a player's name but never reads its messages.
    auto hung = sdbus::createSessionBusConnection();
    hung->requestName("org.mpris.MediaPlayer2.zzhung");
    player_ = std::make_unique<FakePlayer>("org.mpris.MediaPlayer2.fake", "");
    start_worker();
    ASSERT_TRUE(tx_.send(media::msg::Action{4, 0}));
    EXPECT_TRUE(player_->got("Next"));
    ASSERT_TRUE(tx_.send(media::msg::Action{1, 0}));
    EXPECT_TRUE(player_->got("Play"));
}

TEST_F(MediaWorkerTest, CallPausePausesWhatPlaysAndResumesIt) {
    player_ = std::make_unique<FakePlayer>("org.mpris.MediaPlayer2.fake", "");
    start_worker();
    ASSERT_TRUE(tx_.send(media::msg::CallPause{true}));
    EXPECT_TRUE(player_->got("Pause"));
    player_->set("Paused", 10'000'000);
    ASSERT_TRUE(tx_.send(media::msg::CallPause{false}));
    EXPECT_TRUE(player_->got("Play"));
}

TEST_F(MediaWorkerTest, CoverGoesOutInChunksAndAgainOnRequest) {
    const auto file = std::filesystem::temp_directory_path() / ("torvi-art-" + std::to_string(::getpid()) + ".png");
    std::string cover(524'288, '\0');
    for (std::size_t i = 0; i < cover.size(); ++i) cover[i] = static_cast<char>(i * 31 % 251);
    cover.replace(0, 8, "\x89PNG\r\n\x1a\n", 8);  // only an image goes out
    std::ofstream(file, std::ios::binary) << cover;
    player_ = std::make_unique<FakePlayer>("org.mpris.MediaPlayer2.fake", "file://" + file.string());
    start_worker();

    auto collect = [&](std::uint32_t& art) {
        std::string got(cover.size(), '\0');
        std::size_t chunks = 0;
        std::uint32_t last_offset = 0;
        while (chunks < 404) {
            auto d = next(0x0B, 10s);
            if (!d) break;
            art = proto::get_u32(*d, 4);
            EXPECT_EQ(proto::get_u32(*d, 8), cover.size());
            last_offset = std::max(last_offset, proto::get_u32(*d, 12));
            std::copy(d->begin() + 16, d->end(), got.begin() + proto::get_u32(*d, 12));
            ++chunks;
        }
        EXPECT_EQ(chunks, 404u);
        EXPECT_EQ(last_offset, 523'900u);
        return got;
    };
    std::uint32_t art = 0;
    EXPECT_TRUE(collect(art) == cover);
    ASSERT_TRUE(tx_.send(media::msg::ArtRequest{art}));
    std::uint32_t again = 0;
    EXPECT_TRUE(collect(again) == cover);
    EXPECT_EQ(again, art);
    std::filesystem::remove(file);
}

TEST(MediaNoBus, ReportsTheSessionBusUnavailable) {
    std::optional<std::string> old;
    if (const char* o = std::getenv("DBUS_SESSION_BUS_ADDRESS")) old = o;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/torvi-no-bus", 1);
    auto [tx, rx] = torvi::chan::unbounded<media::MediaCommand>();
    torvi::test::MediaThread worker;
    ASSERT_TRUE(media::spawn_media_thread(std::move(*UdpSocket::bind(0, true)), std::move(rx), false));
    ASSERT_TRUE(worker.find());
    bool seen = false;
    for (int i = 0; i < 100 && !seen; ++i) {
        for (const auto& l : torvi::log::recent_lines())
            seen |= l.find("[MEDIA] MPRIS no barramento de sessão: indisponível") != std::string::npos;
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(seen);
    tx = {};
    EXPECT_TRUE(worker.ended());
    if (old) ::setenv("DBUS_SESSION_BUS_ADDRESS", old->c_str(), 1);
    else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace
