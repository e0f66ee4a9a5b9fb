// The volume mixer and call ducking: the list's layout and names as pure
// functions, then the worker against a private PulseAudio daemon with a
// program playing into its default sink.
#include "audio/mixer.hpp"

#include "audio/duckstate.hpp"
#include "audio/pipeline.hpp"
#include "support/eventually.hpp"
#include "platform/sound.hpp"
#include "support/pulse_daemon.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>
#include <pulse/pulseaudio.h>

#include <array>
#include <cstdio>
#include <regex>
#include <thread>

namespace mixer = torvi::mixer;
namespace proto = torvi::protocol;
using torvi::platform::UdpSocket;
using torvi::testing::PulseDaemon;
using namespace std::chrono_literals;

namespace {

struct Entry {
    std::int32_t id;
    int volume;
    int mute;
    std::string name;
};
struct List {
    int stream_volume = -1;
    int stream_muted = -1;
    std::vector<Entry> entries;
};

List parse_list(const std::vector<std::uint8_t>& d) {
    List l;
    EXPECT_GE(d.size(), 7u);
    EXPECT_EQ(d[3], 0x0E);
    l.stream_volume = d[4];
    l.stream_muted = d[5];
    std::size_t at = 7;
    for (int i = 0; i < d[6]; ++i) {
        Entry e;
        e.id = static_cast<std::int32_t>(proto::get_u32(d, at));
        e.volume = d[at + 4];
        e.mute = d[at + 5];
        const std::size_t n = d[at + 6];
        e.name.assign(d.begin() + static_cast<long>(at + 7), d.begin() + static_cast<long>(at + 7 + n));
        at += 7 + n;
        l.entries.push_back(e);
    }
    EXPECT_EQ(at, d.size());
    return l;
}

TEST(MixerNames, ProgramFilesAsThePhoneShowsThem) {
    const std::pair<const char*, const char*> cases[] = {
        {"notepad.exe", "Notepad"}, {"MyApp.EXE", "MyApp"},      {"tool.Exe", "Tool.Exe"},
        {"msedge.exe", "Edge"},     {"steamwebhelper", "Steam"}, {"FIREFOX", "Firefox"},
        {"pacat", "Pacat"},         {"/usr/bin/vlc", "Vlc"},     {".exe", ""},
        {"élan", "Élan"},           {"ñandu", "Ñandu"},          {"ßtool", "SStool"},
        {"ﬁle", "FIle"},            {"ǆango", "Ǆango"},         {"中文", "中文"},
        {"\xFF" "bad", "\xFF" "bad"},
    };
    for (const auto& [file, label] : cases) EXPECT_EQ(mixer::app_label(file), label) << file;
    // Beyond the kernel's largest process id.
    EXPECT_EQ(mixer::app_label_for_process(0x7FFFFFF0u), "PID 2147483632");
}

TEST(MixerList, NamesSortedByBytesWithSystemSoundsLast) {
    std::vector<mixer::MixerEntry> e{
        {"Sons do sistema", mixer::system_sounds_id, 0, 100}, {"chrome", 7, 0, 10}, {"Zed", 9, 0, 20},
        {"Zed", 3, 0, 30}, {"Ze", 11, 0, 40}};
    mixer::sort_entries(e);
    std::vector<std::int32_t> ids;
    for (const auto& x : e) ids.push_back(x.id);
    EXPECT_EQ(ids, (std::vector<std::int32_t>{11, 9, 3, 7, mixer::system_sounds_id}));
}

TEST(MixerList, NamesCutOnCharactersAndEntriesStopAtTheLimits) {
    const std::string ascii(50, 'a');
    // "é" is two bytes; after an "a" the 40-byte cut falls inside one.
    std::string accents = "a";
    for (int i = 0; i < 25; ++i) accents += "é";
    const auto l = parse_list(mixer::build_mixer_list(150, true, {{ascii, 5, 1, 200}, {accents, 6, 0, 30}}));
    EXPECT_EQ(l.stream_volume, 100);
    EXPECT_EQ(l.stream_muted, 1);
    ASSERT_EQ(l.entries.size(), 2u);
    EXPECT_EQ(l.entries[0].name, std::string(40, 'a'));
    EXPECT_EQ(l.entries[0].volume, 100);
    EXPECT_EQ(l.entries[1].name.size(), 39u);

    // 40-byte names take 47 bytes each: 29 fit in 1400 after the 7-byte head;
    // writing stops at the 30th, so the shorter master after it is left out.
    std::vector<mixer::MixerEntry> many(30, {std::string(40, 'x'), 1, 0, 50});
    many.push_back({"Alto-falantes do PC", mixer::speakers_id, 0, 50});
    auto d = mixer::build_mixer_list(0, false, many);
    const auto cut = parse_list(d);
    EXPECT_EQ(cut.entries.size(), 29u);
    EXPECT_NE(cut.entries.back().id, mixer::speakers_id);
    EXPECT_LE(d.size(), 1400u);

    // Even nameless entries (7 bytes) reach the byte limit before 255.
    std::vector<mixer::MixerEntry> short_names(300, {"", 1, 0, 0});
    EXPECT_EQ(parse_list(mixer::build_mixer_list(0, false, short_names)).entries.size(), 199u);
}

// ---- Against PulseAudio ----------------------------------------------------

constexpr const char* mixer_script =
    "load-module module-null-sink sink_name=speaker rate=48000 channels=2\n"
    "set-default-sink speaker\n";

std::string pactl_out(const PulseDaemon& pa, const std::string& args) {
    const std::string cmd = "PULSE_SERVER=" + pa.server() + " pactl " + args + " 2>/dev/null";
    std::string out;
    if (FILE* f = ::popen(cmd.c_str(), "r")) {
        std::array<char, 4096> buf{};
        while (std::size_t n = std::fread(buf.data(), 1, buf.size(), f)) out.append(buf.data(), n);
        ::pclose(f);
    }
    return out;
}

int percent_in(const std::string& text) {
    std::smatch m;
    return std::regex_search(text, m, std::regex(R"((\d+)%)")) ? std::stoi(m[1]) : -1;
}

// A playing stream whose program is named only on its client, as PipeWire's
// pulse server gives a native stream: PulseAudio copies the client's
// properties into a stream when it is made, so they are taken off the client
// first and put back once the stream exists.
class ClientNamedStream {
public:
    ClientNamedStream(std::uint32_t pid, const std::string& name) {
        loop_ = pa_threaded_mainloop_new();
        pa_threaded_mainloop_start(loop_);
        pa_threaded_mainloop_lock(loop_);
        ctx_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "placeholder");
        pa_context_set_state_callback(ctx_, [](pa_context*, void* l) { wake(l); }, loop_);
        pa_context_connect(ctx_, nullptr, PA_CONTEXT_NOFLAGS, nullptr);
        while (PA_CONTEXT_IS_GOOD(pa_context_get_state(ctx_)) && pa_context_get_state(ctx_) != PA_CONTEXT_READY)
            pa_threaded_mainloop_wait(loop_);
        const char* keys[] = {PA_PROP_APPLICATION_PROCESS_ID, PA_PROP_APPLICATION_NAME,
                              PA_PROP_APPLICATION_PROCESS_BINARY, nullptr};
        await(pa_context_proplist_remove(ctx_, keys, done, loop_));
        const pa_sample_spec spec{PA_SAMPLE_S16LE, 48000, 2};
        stream_ = pa_stream_new(ctx_, "tone", &spec, nullptr);
        pa_stream_set_state_callback(stream_, [](pa_stream*, void* l) { wake(l); }, loop_);
        pa_stream_connect_playback(stream_, "speaker", nullptr, PA_STREAM_NOFLAGS, nullptr, nullptr);
        while (pa_stream_get_state(stream_) == PA_STREAM_CREATING) pa_threaded_mainloop_wait(loop_);
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_APPLICATION_PROCESS_ID, std::to_string(pid).c_str());
        pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, name.c_str());
        await(pa_context_proplist_update(ctx_, PA_UPDATE_REPLACE, props, done, loop_));
        pa_proplist_free(props);
        ready_ = pa_stream_get_state(stream_) == PA_STREAM_READY;
        pa_threaded_mainloop_unlock(loop_);
    }
    ~ClientNamedStream() {
        pa_threaded_mainloop_lock(loop_);
        if (stream_) pa_stream_disconnect(stream_), pa_stream_unref(stream_);
        pa_context_disconnect(ctx_);
        pa_context_unref(ctx_);
        pa_threaded_mainloop_unlock(loop_);
        pa_threaded_mainloop_stop(loop_);
        pa_threaded_mainloop_free(loop_);
    }
    bool ready() const { return ready_; }

private:
    static void wake(void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); }
    static void done(pa_context*, int, void* loop) { wake(loop); }
    void await(pa_operation* op) {
        while (op && pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop_);
        if (op) pa_operation_unref(op);
    }

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* ctx_ = nullptr;
    pa_stream* stream_ = nullptr;
    bool ready_ = false;
};

class MixerPulseTest : public ::testing::Test {
protected:
    void SetUp() override {
        pa_ = std::make_unique<PulseDaemon>(mixer_script);
        TORVI_NEED(*pa_);
        player_ = pa_->start({"pacat", "--raw", "--format=s16le", "--rate=48000", "--channels=2", "-d", "speaker"},
                             "/dev/zero");
        rx_ = std::move(*UdpSocket::bind(0, true));
        rx_.set_recv_timeout(200ms);
        auto [tx, rx] = torvi::chan::unbounded<mixer::MixerCommand>();
        tx_ = tx;
        ASSERT_TRUE(mixer::spawn_mixer_thread(std::move(*UdpSocket::bind(0, true)), std::move(rx)));
        // The player's stream shows up once pacat connected.
        for (int i = 0; i < 100 && player_stream_pid() == 0; ++i) std::this_thread::sleep_for(50ms);
        ASSERT_NE(player_stream_pid(), 0) << "pacat's stream did not appear";
    }
    void TearDown() override {
        mixer::restore_ducked_volume();
        torvi::pipeline::stream_gain.store(1.0f);
        torvi::pipeline::stream_muted.store(false);
        tx_ = {};
        PulseDaemon::stop(player_);
    }

    std::int32_t player_stream_pid() {
        std::smatch m;
        const auto out = pactl_out(*pa_, "list sink-inputs");
        return std::regex_search(out, m, std::regex(R"re(application\.process\.id = "(\d+)")re")) ? std::stoi(m[1]) : 0;
    }

    void set(mixer::MixerCommand c) { ASSERT_TRUE(tx_.send(std::move(c))); }

    // Commands run in order: once the list came, every earlier one is done.
    List list() {
        const auto to = torvi::platform::SockAddr::loopback(rx_.local_port());
        set(mixer::msg::SendList{to});
        std::array<std::uint8_t, 2048> buf{};
        for (int i = 0; i < 50; ++i)
            if (auto got = rx_.recv_from(buf)) return parse_list({buf.begin(), buf.begin() + static_cast<long>(got->length)});
        ADD_FAILURE() << "no MixerList";
        return {};
    }

    int speaker_percent() { return percent_in(pactl_out(*pa_, "get-sink-volume speaker")); }
    bool speaker_muted() { return pactl_out(*pa_, "get-sink-mute speaker").find("yes") != std::string::npos; }
    void set_speaker(int percent) {
        ASSERT_EQ(pa_->run({"pactl", "set-sink-volume", "speaker", std::to_string(percent) + "%"}), 0);
    }

    // The duck's file goes to this test's state folder.
    torvi::test::TempHome home_;
    std::unique_ptr<PulseDaemon> pa_;
    pid_t player_ = -1;
    UdpSocket rx_;
    torvi::chan::Sender<mixer::MixerCommand> tx_;
};

TEST_F(MixerPulseTest, ListsThePlayingProgramTheStreamAndTheSpeakersLast) {
    set_speaker(70);
    set(mixer::msg::SetSession{0, 2, 50});
    const auto l = list();
    EXPECT_EQ(l.stream_volume, 50);
    EXPECT_FLOAT_EQ(torvi::pipeline::stream_gain.load(), 0.25f);
    ASSERT_EQ(l.entries.size(), 2u);
    EXPECT_EQ(l.entries[0].id, player_stream_pid());
    EXPECT_EQ(l.entries[0].name, "Pacat");
    EXPECT_EQ(l.entries[0].volume, 100);
    EXPECT_EQ(l.entries[1].id, mixer::speakers_id);
    EXPECT_EQ(l.entries[1].name, "Alto-falantes do PC");
    EXPECT_EQ(l.entries[1].volume, 70);
}

// Rows carry the name a program gives its stream, falling back to its file;
// programs that share a name are numbered.
TEST_F(MixerPulseTest, RowsNamedByTheApplicationAndNumberedWhereShared) {
    std::vector<pid_t> players;
    const std::string long_name(45, 'L');
    for (const auto& name : {std::string("Spotifake"), std::string("Chatapp"), std::string("Chatapp"), long_name, long_name})
        players.push_back(pa_->start({"paplay", "--raw", "--property=application.name=" + name}, "/dev/zero"));
    std::vector<std::string> names;
    for (int i = 0; i < 100 && names.size() != 7; ++i) {
        names.clear();
        for (const auto& e : list().entries) names.push_back(e.name);
        if (names.size() != 7) std::this_thread::sleep_for(50ms);
    }
    for (const auto p : players) PulseDaemon::stop(p);
    const std::vector<std::string> want{"Chatapp (1)", "Chatapp (2)", std::string(36, 'L') + " (1)",
                                        std::string(36, 'L') + " (2)", "Pacat", "Spotifake", "Alto-falantes do PC"};
    EXPECT_EQ(names, want);
}

// A stream that names its program only through its client is listed under
// the client's process and name, and its level follows the phone.
TEST_F(MixerPulseTest, StreamNamedOnlyByItsClientIsListed) {
    const pid_t program = pa_->start({"sleep", "120"});
    ASSERT_GT(program, 0);
    ClientNamedStream stream(static_cast<std::uint32_t>(program), "Tocador Nativo");
    ASSERT_TRUE(stream.ready());
    const auto inputs = pactl_out(*pa_, "list sink-inputs");
    ASSERT_EQ(inputs.find("Tocador Nativo"), std::string::npos) << "the stream itself names its program:\n" << inputs;

    const auto row = [&]() -> std::optional<Entry> {
        for (const auto& e : list().entries)
            if (e.id == program) return e;
        return std::nullopt;
    };
    auto found = row();
    ASSERT_TRUE(found) << pactl_out(*pa_, "list clients");
    EXPECT_EQ(found->name, "Tocador Nativo");
    set(mixer::msg::SetSession{static_cast<std::uint32_t>(program), 1, 35});
    found = row();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->volume, 35);
    EXPECT_EQ(found->mute, 1);
    PulseDaemon::stop(program);
}

TEST_F(MixerPulseTest, ChangesReachTheServer) {
    const auto pid = static_cast<std::uint32_t>(player_stream_pid());
    set(mixer::msg::SetSession{pid, 1, 30});
    auto l = list();
    const auto inputs = pactl_out(*pa_, "list sink-inputs");
    EXPECT_NE(inputs.find("/  30% /"), std::string::npos) << inputs;
    EXPECT_NE(inputs.find("Mute: yes"), std::string::npos);
    EXPECT_EQ(l.entries[0].volume, 30);
    EXPECT_EQ(l.entries[0].mute, 1);

    // 0xFF for both keeps everything and still answers.
    set(mixer::msg::SetSession{pid, 2, std::nullopt});
    l = list();
    EXPECT_EQ(l.entries[0].volume, 30);
    EXPECT_EQ(l.entries[0].mute, 1);

    set(mixer::msg::SetSession{static_cast<std::uint32_t>(mixer::speakers_id), 1, 40});
    l = list();
    EXPECT_EQ(speaker_percent(), 40);
    EXPECT_TRUE(speaker_muted());
    EXPECT_EQ(l.entries.back().volume, 40);

    set(mixer::msg::MasterStep{+1});
    set(mixer::msg::MasterStep{0});
    (void)list();
    EXPECT_EQ(speaker_percent(), 45);
    EXPECT_FALSE(speaker_muted());
    set(mixer::msg::MasterStep{-1});
    (void)list();
    EXPECT_EQ(speaker_percent(), 40);

    set(mixer::msg::SetSession{0, 1, 150});
    l = list();
    EXPECT_EQ(l.stream_volume, 100);
    EXPECT_EQ(l.stream_muted, 1);
}

TEST_F(MixerPulseTest, DuckLowersTheSpeakersAndGivesThemBack) {
    struct Case {
        const char* what;
        int before;
        int during;  // -1: left as the duck made it
        int after;
    };
    const Case cases[] = {
        {"a call lowers and restores", 60, -1, 60},
        {"a level the user set during the call stays", 60, 50, 50},
        {"within the tolerance counts as untouched", 60, 19, 60},
        {"at or below the ducked level nothing changes", 15, -1, 15},
        {"exactly the ducked level", 20, -1, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        set_speaker(c.before);
        set(mixer::msg::CallVolume{true});
        (void)list();
        EXPECT_EQ(speaker_percent(), std::min(c.before, 20));
        if (c.during >= 0) set_speaker(c.during);
        set(mixer::msg::CallVolume{false});
        (void)list();
        EXPECT_EQ(speaker_percent(), c.after);
    }

    // Two starts keep the first level; an end without a start does nothing.
    set_speaker(80);
    set(mixer::msg::CallVolume{true});
    set(mixer::msg::CallVolume{true});
    set(mixer::msg::CallVolume{false});
    set(mixer::msg::CallVolume{false});
    (void)list();
    EXPECT_EQ(speaker_percent(), 80);

    // The quit path gives it back from another thread.
    set(mixer::msg::CallVolume{true});
    (void)list();
    EXPECT_EQ(speaker_percent(), 20);
    mixer::restore_ducked_volume();
    EXPECT_EQ(speaker_percent(), 80);
}

// While a duck is in force its level is on disk; a given-back level leaves nothing there.
TEST_F(MixerPulseTest, DuckKeepsItsLevelOnDiskUntilGivenBack) {
    const auto path = torvi::duckstate::default_path();
    set_speaker(60);
    set(mixer::msg::CallVolume{true});
    (void)list();
    EXPECT_EQ(speaker_percent(), 20);
    const auto kept = torvi::duckstate::load(path);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->sink, "speaker");
    EXPECT_EQ(mixer::level_percent(kept->level), 60);
    set(mixer::msg::CallVolume{false});
    (void)list();
    EXPECT_EQ(speaker_percent(), 60);
    EXPECT_FALSE(std::filesystem::exists(path));
}

// A level that an earlier run lowered and could not give back: a worker that
// starts gives it back under the same rule as a call's end.
TEST_F(MixerPulseTest, AnEarlierRunsDuckIsGivenBackWhenTheWorkerStarts) {
    struct Case {
        const char* what;
        const char* sink;
        int now;    // the speaker's level at the start
        int after;  // and once the worker settled it
    };
    const Case cases[] = {
        {"still at the call's level", "speaker", 20, 80},
        {"moved by the user meanwhile", "speaker", 45, 45},
        {"an output that is gone", "headset", 20, 20},
    };
    const auto path = torvi::duckstate::default_path();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        set_speaker(c.now);
        ASSERT_TRUE(torvi::duckstate::save(path, {c.sink, 0.8f}));
        auto [tx, rx] = torvi::chan::unbounded<mixer::MixerCommand>();
        ASSERT_TRUE(mixer::spawn_mixer_thread(std::move(*UdpSocket::bind(0, true)), std::move(rx)));
        EXPECT_TRUE(torvi::testing::eventually([&] { return !std::filesystem::exists(path); }))
            << "the file was kept";
        EXPECT_EQ(speaker_percent(), c.after);
    }
    // Nothing is left to give back at the end.
    set_speaker(20);
    mixer::restore_ducked_volume();
    EXPECT_EQ(speaker_percent(), 20);
}

}  // namespace

namespace {

// A lowered level still owed when the sound server is away is given back as
// soon as a server answers again during the run; a call still going on keeps
// its duck until it ends.
TEST(MixerServerReturn, AnOwedLevelIsGivenBackWhenTheServerAnswersAgain) {
    struct Case {
        const char* what;
        bool left_by_earlier_run;  // else a call ducked 60 % this run, then the server went away
        bool call_goes_on;         // the call has not ended when the server returns
        int after;
    };
    const Case cases[] = {
        {"an earlier run's level, no server at the start", true, false, 80},
        {"a call that ended while the server was away", false, false, 60},
        {"a call still going on keeps its duck until its end", false, true, 60},
    };
    torvi::test::TempHome home;
    // Between servers the connection looks where none answers, never for the user's own.
    const std::string nowhere = "unix:" + (home.root() / "no-server").string();
    torvi::test::ScopedEnv away("PULSE_SERVER", nowhere);
    // Each server that comes up has the speakers where the duck left them.
    const std::string ducked_script = std::string(mixer_script) + "set-sink-volume speaker 13107\n";
    const auto path = torvi::duckstate::default_path();
    const auto appeared_since = [](std::uint64_t seen) {
        return [seen] { return torvi::platform::sound_facts().appearances > seen; };
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto mark = torvi::testing::log_mark();
        const auto said_away = [&] { return torvi::testing::log_has_since(mark, "o servidor de som não respondeu"); };
        auto [tx, rx] = torvi::chan::unbounded<mixer::MixerCommand>();
        if (c.left_by_earlier_run) {
            ASSERT_TRUE(torvi::duckstate::save(path, {"speaker", 0.8f}));
            ASSERT_TRUE(mixer::spawn_mixer_thread(std::move(*UdpSocket::bind(0, true)), std::move(rx)));
            ASSERT_TRUE(torvi::testing::eventually(said_away));
        } else {
            const auto before = torvi::platform::sound_facts().appearances;
            PulseDaemon first(mixer_script);
            TORVI_NEED(first);
            ASSERT_EQ(first.run({"pactl", "set-sink-volume", "speaker", "60%"}), 0);
            // A call before the connection is made lowers nothing.
            ASSERT_TRUE(torvi::testing::eventually(appeared_since(before)));
            ASSERT_TRUE(mixer::spawn_mixer_thread(std::move(*UdpSocket::bind(0, true)), std::move(rx)));
            ASSERT_TRUE(tx.send(mixer::msg::CallVolume{true}));
            ASSERT_TRUE(first.sink_reaches("speaker", 20, 60s));
        }
        ::setenv("PULSE_SERVER", nowhere.c_str(), 1);
        if (!c.left_by_earlier_run && !c.call_goes_on) {
            ASSERT_TRUE(tx.send(mixer::msg::CallVolume{false}));
            ASSERT_TRUE(torvi::testing::eventually(said_away));
        }
        const auto appearances = torvi::platform::sound_facts().appearances;
        PulseDaemon back(ducked_script);
        TORVI_NEED(back);
        if (c.call_goes_on) {
            // Once the worker saw the server return, a list it sends comes after its look at the duck.
            ASSERT_TRUE(torvi::testing::eventually(appeared_since(appearances)));
            UdpSocket listen = std::move(*UdpSocket::bind(0, true));
            listen.set_recv_timeout(200ms);
            ASSERT_TRUE(tx.send(mixer::msg::SendList{torvi::platform::SockAddr::loopback(listen.local_port())}));
            std::array<std::uint8_t, 2048> buf{};
            ASSERT_TRUE(torvi::testing::eventually([&] { return listen.recv_from(buf).has_value(); }));
            EXPECT_EQ(back.sink_percent("speaker"), 20);
            ASSERT_TRUE(tx.send(mixer::msg::CallVolume{false}));
        }
        EXPECT_TRUE(back.sink_reaches("speaker", c.after, 60s)) << back.sink_percent("speaker");
        EXPECT_TRUE(torvi::testing::eventually([&] { return !std::filesystem::exists(path); })) << "the file was kept";
    }
}

}  // namespace
