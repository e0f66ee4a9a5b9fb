// A sound server that stops answering must not stop the core: a phone that
// pings every 100 ms keeps getting its Pongs, whether the server is frozen
// (SIGSTOP) or is a socket that accepts and never says a word, and PC sound
// flows again once the server goes on.
#include "harness.hpp"
#include "phone_udp.hpp"
#include "phone_wire.hpp"

#include "../unit/support/pulse_daemon.hpp"
#include "../unit/support/tone.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>

#include <cstdio>
#include <iostream>
#include <map>

using namespace std::chrono_literals;
using torvi::e2e::Phone;
using torvi::e2e::Sandbox;
using torvi::e2e::Server;
using torvi::testing::PulseDaemon;
using Clock = std::chrono::steady_clock;

namespace {

using peer::type::pc_sound;

struct PingFigures {
    int sent = 0;
    int in_time = 0;  // answered within 300 ms
};

// Pings every 100 ms for `length`, each Pong matched to its ping by stamp.
PingFigures ping_for(const Phone& phone, Clock::duration length, std::uint64_t& stamp) {
    PingFigures f;
    std::map<std::uint64_t, Clock::time_point> sent;
    const auto end = Clock::now() + length;
    auto next = Clock::now();
    while (Clock::now() < end || (!sent.empty() && Clock::now() < end + 300ms)) {
        if (Clock::now() >= next && Clock::now() < end) {
            sent[++stamp] = Clock::now();
            phone.send(peer::ping(stamp, 2.0f));
            ++f.sent;
            next += 100ms;
        }
        if (auto pong = phone.wait_for(peer::type::pong, 10ms)) {
            const auto it = sent.find(peer::rd64(*pong, 4));
            if (it != sent.end()) {
                if (Clock::now() - it->second <= 300ms) ++f.in_time;
                sent.erase(it);
            }
        }
    }
    return f;
}

// A sound socket that takes connections and never answers them.
class SilentSocket {
public:
    explicit SilentSocket(const std::filesystem::path& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
        ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 64) == 0;
    }
    ~SilentSocket() { ::close(fd_); }
    bool ok() const { return ok_; }

private:
    int fd_ = -1;
    bool ok_ = false;
};

class StalledSoundServer : public ::testing::Test {
protected:
    void TearDown() override {
        if (pa_ && pa_->pid() > 0) ::kill(pa_->pid(), SIGCONT);
        for (pid_t p : helpers_) PulseDaemon::stop(p);
    }

    // A phone in a session with PC sound switched on.
    void start_session(Phone& phone, std::uint64_t& stamp) {
        phone.send(peer::audio_config({.tag = 5, .frame_units = 8, .bitrate = 128000, .mode = 1, .version = "2.24.3"}));
        ASSERT_TRUE(phone.wait_for(peer::type::stream_state));
        phone.send(peer::stream_control(true, 1));
        (void)ping_for(phone, 500ms, stamp);
    }

    int frames_within(const Phone& phone, Clock::duration limit, std::uint64_t& stamp) {
        int n = 0;
        const auto end = Clock::now() + limit;
        auto next_ping = Clock::now();
        while (Clock::now() < end && n < 50) {
            if (Clock::now() >= next_ping) {
                phone.send(peer::ping(++stamp, 2.0f));
                next_ping += 500ms;
            }
            if (auto f = phone.wait_for(pc_sound, 50ms)) {
                ++n;
                if (f->size() >= 12) newest_seen_ = std::max(newest_seen_, peer::rd32(*f, 8));
            }
        }
        return n;
    }

    // The newest PcSoundFrame's counter within `limit`, pinging meanwhile;
    // `since`'s when none came.
    static std::uint32_t newest_frame(const Phone& phone, Clock::duration limit, std::uint64_t& stamp,
                                      std::uint32_t since) {
        const auto end = Clock::now() + limit;
        auto next_ping = Clock::now();
        while (Clock::now() < end) {
            if (Clock::now() >= next_ping) {
                phone.send(peer::ping(++stamp, 2.0f));
                next_ping += 500ms;
            }
            if (auto f = phone.wait_for(pc_sound, 50ms); f && f->size() >= 12)
                since = std::max(since, peer::rd32(*f, 8));
        }
        return since;
    }

    // A tone to the speaker and a recorder on its monitor, so that it runs.
    void start_sound_server() {
        pa_ = std::make_unique<PulseDaemon>("load-module module-null-sink sink_name=speaker rate=48000 channels=2 "
                                            "sink_properties=device.description=Speaker\n"
                                            "set-default-sink speaker\n");
        if (!pa_->ok()) return;
        helpers_.push_back(pa_->start({"parec", "-d", "speaker.monitor", "--latency-msec=5"}));
        const auto tone = box_.root() / "tone.raw";
        torvi::testing::write_tone(tone, 440, 48000, 60, 0.5f);
        helpers_.push_back(pa_->start({"pacat", "--format=float32le", "--rate=48000", "--channels=2",
                                       "--latency-msec=200", "-d", "speaker"},
                                      tone.string()));
    }

    // The server, with the phone in a session hearing PC sound; none when
    // the sound did not come.
    std::unique_ptr<Server> streaming_server(Phone& phone, std::uint64_t& stamp) {
        torvi::e2e::write_settings(box_, false);
        auto server = std::make_unique<Server>(box_);
        if (!server->wait_for_log("[UDP] porta 12345 aberta")) {
            ADD_FAILURE() << box_.read_log();
            return nullptr;
        }
        start_session(phone, stamp);
        if (frames_within(phone, 10s, stamp) == 0) {
            ADD_FAILURE() << "PC sound before the freeze\n" << box_.read_log();
            return nullptr;
        }
        return server;
    }

    std::unique_ptr<PulseDaemon> pa_;
    std::vector<pid_t> helpers_;
    std::uint32_t newest_seen_ = 0;  // the newest frame counter frames_within saw
    Sandbox box_;
};

}  // namespace

TEST_F(StalledSoundServer, AFrozenServerLeavesThePongsOnTime) {
    start_sound_server();
    TORVI_NEED(*pa_);
    Phone phone;
    std::uint64_t stamp = 0;
    auto server = streaming_server(phone, stamp);
    ASSERT_TRUE(server);

    ASSERT_EQ(::kill(pa_->pid(), SIGSTOP), 0);
    const auto f = ping_for(phone, 8s, stamp);
    ASSERT_EQ(::kill(pa_->pid(), SIGCONT), 0);
    std::cout << "[ MEASURE  ] frozen sound server: " << f.in_time << " of " << f.sent << " Pongs within 300 ms\n";
    EXPECT_GE(f.in_time * 10, f.sent * 9) << f.in_time << " of " << f.sent << "\n" << box_.read_log();

    EXPECT_GT(frames_within(phone, 15s, stamp), 0) << "PC sound after the server went on\n" << box_.read_log();
    EXPECT_TRUE(server->running());
}

// After 10 s of a frozen server the sound it kept (or made up for the time
// lost) is old: the phone hears what plays now, not the ten seconds missed.
// Frames are counted by their counter, so frames the phone's socket dropped
// still count.
TEST_F(StalledSoundServer, AFrozenServersBacklogNeverReachesThePhone) {
    start_sound_server();
    TORVI_NEED(*pa_);
    Phone phone;
    std::uint64_t stamp = 0;
    auto server = streaming_server(phone, stamp);
    ASSERT_TRUE(server);

    ASSERT_EQ(::kill(pa_->pid(), SIGSTOP), 0);
    // The count goes on across the freeze: it starts from the last frame
    // before it, not from zero.
    const std::uint32_t before = newest_frame(phone, 10s, stamp, newest_seen_);
    ASSERT_EQ(::kill(pa_->pid(), SIGCONT), 0);
    const auto resumed = Clock::now();
    const std::uint32_t after = newest_frame(phone, 4s, stamp, before);
    const double passed_s = std::chrono::duration<double>(Clock::now() - resumed).count();
    constexpr double frame_s = 0.020;  // 8 units of 2.5 ms
    const double sent_s = (after - before) * frame_s;
    std::cout << "[ MEASURE  ] after a 10 s freeze: " << sent_s << " s of sound sent in the " << passed_s
              << " s since\n";
    EXPECT_GT(after, before) << "PC sound after the server went on\n" << box_.read_log();
    // The backlog would be ten seconds more than the time that passed.
    EXPECT_LT(sent_s, passed_s + 1.0) << box_.read_log();
    EXPECT_TRUE(server->running());
}

TEST_F(StalledSoundServer, ASocketThatNeverAnswersLeavesThePongsOnTime) {
    const auto sock = box_.root() / "native";
    SilentSocket silent(sock);
    ASSERT_TRUE(silent.ok());
    box_.set_env("PULSE_SERVER", "unix:" + sock.string());
    torvi::e2e::write_settings(box_, false);
    const auto started = Clock::now();
    Server server(box_);
    ASSERT_TRUE(server.wait_for_log("[UDP] porta 12345 aberta")) << box_.read_log();
    Phone phone;
    // The first Discover answered: how long the start kept the core.
    phone.send(peer::discover());
    ASSERT_TRUE(phone.wait_for(peer::type::hello_reply, 20s));
    std::cout << "[ MEASURE  ] start to the first HelloReply: "
              << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count() << " ms\n";

    std::uint64_t stamp = 0;
    start_session(phone, stamp);
    const auto f = ping_for(phone, 8s, stamp);
    std::cout << "[ MEASURE  ] silent sound socket: " << f.in_time << " of " << f.sent << " Pongs within 300 ms\n";
    EXPECT_GE(f.in_time * 10, f.sent * 9) << f.in_time << " of " << f.sent << "\n" << box_.read_log();
    // Discovers are answered meanwhile, and the session was never ended.
    int answered = 0;
    for (int i = 0; i < 5; ++i) {
        phone.send(peer::discover());
        answered += phone.wait_for(peer::type::hello_reply, 1s).has_value();
    }
    EXPECT_EQ(answered, 5);
    EXPECT_EQ(box_.read_log().find("encerrada: o celular parou de responder"), std::string::npos) << box_.read_log();
}
