// The microphone worker against a private PulseAudio daemon: creating the
// virtual microphone, the recording check, and the phone's mono tone heard
// by a program that records from "Torvi Microphone".
#include "audio/mic.hpp"

#include "support/eventually.hpp"
#include "support/opus_tone.hpp"
#include "support/pulse_daemon.hpp"
#include "support/temp_home.hpp"
#include "support/tone.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <fstream>
#include <thread>
#include <vector>

namespace mic = torvi::mic;
using torvi::platform::SockAddr;
using torvi::platform::UdpSocket;
using torvi::testing::PulseDaemon;
using torvi::testing::eventually;
using torvi::testing::log_has;
using namespace std::chrono_literals;

namespace {

struct Feedback {
    std::uint8_t cable = 0xEE, recording = 0xEE;
};

class Mic : public ::testing::Test {
protected:
    void SetUp() override {
        pa_ = std::make_unique<PulseDaemon>("load-module module-null-sink sink_name=speaker rate=48000 channels=2\n"
                                            "set-default-sink speaker\n");
        TORVI_NEED(*pa_);
        // The install is tried once: it must meet this test's daemon.
        ASSERT_TRUE(torvi::testing::host_reaches("speaker")) << "the sound host never reached this test's daemon";
        phone_ = std::move(*UdpSocket::bind(0, true));
        phone_.set_recv_timeout(20ms);
        start_worker();
    }
    void TearDown() override {
        tx_ = {};
        PulseDaemon::stop(parec_);
    }
    void start_worker() {
        auto worker = UdpSocket::bind(0, true);
        worker_port_ = worker->local_port();
        auto [tx, rx] = torvi::chan::bounded<mic::MicCommand>(mic::channel_capacity);
        tx_ = tx;
        ASSERT_TRUE(mic::spawn_mic_thread(std::move(*worker), std::move(rx), status_, false));
        ASSERT_TRUE(tx_.send(mic::msg::SetPeer{SockAddr::loopback(phone_.local_port())}));
    }

    // Feedback datagrams from the worker started last as they come, each
    // checked for its size; an earlier worker's may still be queued.
    std::optional<Feedback> next_feedback(std::chrono::milliseconds limit = 2s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        std::array<std::uint8_t, 256> buf{};
        while (std::chrono::steady_clock::now() < end) {
            auto got = phone_.recv_from(buf);
            if (!got || got->from.port != worker_port_) continue;
            EXPECT_EQ(got->length, 18u);
            EXPECT_EQ(buf[3], 0x19);
            ++feedbacks_;
            return Feedback{buf[4], buf[5]};
        }
        return std::nullopt;
    }
    // Until a feedback matches; false when none did in time.
    bool feedback_until(std::uint8_t cable, std::uint8_t recording, std::chrono::milliseconds limit = 60s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end)
            if (auto f = next_feedback(); f && f->cable == cable && f->recording == recording) return true;
        return false;
    }
    // Sends the tone for `n` packets, 10 ms apart.
    void stream(int n) {
        auto next = std::chrono::steady_clock::now();
        for (int i = 0; i < n; ++i) {
            (void)tx_.send(mic::msg::Datagram{tone_.datagram(23, seq_++)});
            next += 10ms;
            std::this_thread::sleep_until(next);
        }
    }
    std::string status_text() {
        std::lock_guard lk(status_->mu);
        return status_->text;
    }
    bool listed(const char* what, const char* name) {
        return pa_->run({"sh", "-c", std::string("pactl list short ") + what + " | cut -f2 | grep -qx " + name}) == 0;
    }

    torvi::test::TempHome home_;
    std::unique_ptr<PulseDaemon> pa_;
    UdpSocket phone_;
    torvi::chan::Sender<mic::MicCommand> tx_;
    std::shared_ptr<mic::MicStatus> status_ = std::make_shared<mic::MicStatus>();
    torvi::testing::OpusTone tone_{1};
    std::uint32_t seq_ = 0;
    pid_t parec_ = -1;
    int feedbacks_ = 0;
    std::uint16_t worker_port_ = 0;
};

}  // namespace

TEST(MicFeedback, Layout) {
    const auto d = mic::build_feedback(2, 1, 40.0f, 3, 4);
    ASSERT_EQ(d.size(), 18u);
    EXPECT_EQ(std::vector<std::uint8_t>(d.begin(), d.begin() + 6), (std::vector<std::uint8_t>{'K', 'Q', 9, 0x19, 2, 1}));
    EXPECT_EQ(std::bit_cast<float>(static_cast<std::uint32_t>(d[6] | d[7] << 8 | d[8] << 16 | d[9] << 24)), 40.0f);
    EXPECT_EQ(d[10], 3);
    EXPECT_EQ(d[14], 4);
}

TEST_F(Mic, CreateRecordAndHearThePhone) {
    // No cable yet: the feedback still comes, with nothing known of recorders.
    // Each turn sends its feedback before it writes the status.
    ASSERT_TRUE(feedback_until(0, 2));
    EXPECT_TRUE(eventually([&] { return status_text() == "falta o microfone virtual (Torvi Microphone)"; }))
        << status_text();
    {
        std::lock_guard lk(status_->mu);
        EXPECT_TRUE(status_->offer_install);
    }

    ASSERT_TRUE(tx_.send(mic::msg::InstallVirtualMic{}));
    ASSERT_TRUE(feedback_until(1, 0));
    EXPECT_TRUE(listed("sinks", "torvi_mic_input"));
    EXPECT_TRUE(listed("sources", "torvi_mic"));
    EXPECT_TRUE(log_has("[MIC] criação do microfone virtual terminou: código 0"));
    EXPECT_TRUE(std::filesystem::exists(home_.state() / "Torvi" / "virtual-mic"));
    EXPECT_TRUE(eventually([&] { return status_text() == "pronto (“Torvi Microphone”) · ative no app do celular"; }))
        << status_text();
    {
        std::lock_guard lk(status_->mu);
        EXPECT_FALSE(status_->offer_install);
    }

    // The phone's microphone on, nobody recording: the cable stays closed.
    ASSERT_TRUE(tx_.send(mic::msg::MicState{true, false}));
    EXPECT_TRUE(eventually([&] { return status_text() == "pronto · nos apps escolha “Torvi Microphone” como microfone"; }));

    // A recorder on the source (not the monitor) opens it.
    parec_ = pa_->start({"parec", "-d", "torvi_mic", "--latency-msec=10"});
    ASSERT_TRUE(feedback_until(1, 1));
    EXPECT_TRUE(eventually([] { return log_has("[MIC] saída para Torvi Mic Input aberta (48000 Hz, 1 ch)"); }));
    PulseDaemon::stop(parec_);
    parec_ = -1;
    ASSERT_TRUE(feedback_until(1, 0));
    EXPECT_TRUE(eventually([] { return log_has("[MIC] saída fechada (nenhum app gravando)"); }));

    // keep_open holds it open with nobody recording; the tone reaches a
    // program that records later.
    ASSERT_TRUE(tx_.send(mic::msg::MicState{true, true}));
    EXPECT_TRUE(eventually([&] { return status_text() == "aguardando o celular…"; }));
    torvi::testing::SourceRecorder rec;
    ASSERT_TRUE(rec.start("torvi_mic", 1));
    // A loaded sound server may take a while to run the new recorder.
    ASSERT_TRUE(eventually([&] { return rec.samples() > 0; })) << "the recorder got nothing";
    stream(150);
    EXPECT_EQ(status_text().rfind("em uso · buffer ", 0), 0u) << status_text();
    {
        std::lock_guard lk(status_->mu);
        EXPECT_TRUE(status_->in_use);
    }
    // Under load the sound comes with gaps: stream on until enough was heard
    // to measure, however long that takes.
    const auto enough = [&] { return torvi::testing::heard_tone(rec.stereo(), 48000).frames > 9'600; };
    for (const auto end = std::chrono::steady_clock::now() + 60s; !enough() && std::chrono::steady_clock::now() < end;)
        stream(50);
    rec.stop();
    const auto heard = torvi::testing::heard_tone(rec.stereo(), 48000);
    ASSERT_GT(heard.frames, 9'600u) << rec.stereo().size() << " samples recorded";
    EXPECT_NEAR(heard.tone.hz, 1000, 10) << heard.frames << " frames heard";
    EXPECT_NEAR(heard.tone.rms_db, 20 * std::log10(0.5), 1.5);
    EXPECT_TRUE(eventually([&] { return status_text() == "aguardando o celular…"; }));
}

// While the phone's microphone is on, the phone hears from the worker twice
// a second.
TEST_F(Mic, FeedbackTwiceASecondWhileTheMicIsOn) {
    ASSERT_TRUE(tx_.send(mic::msg::MicState{true, false}));
    // The median spacing: a late tick, or a test that reads two at once after
    // a wait for the CPU, moves single gaps but not the worker's rhythm.
    std::vector<std::chrono::steady_clock::time_point> at;
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (at.size() < 10 && std::chrono::steady_clock::now() < end)
        if (next_feedback(1s)) at.push_back(std::chrono::steady_clock::now());
    ASSERT_EQ(at.size(), 10u);
    std::vector<long long> gaps;
    for (std::size_t i = 1; i < at.size(); ++i)
        gaps.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(at[i] - at[i - 1]).count());
    std::ranges::sort(gaps);
    const long long median = gaps[gaps.size() / 2];
    EXPECT_GE(median, 430) << ::testing::PrintToString(gaps);
    EXPECT_LE(median, 600) << ::testing::PrintToString(gaps);
}

// With the phone's microphone off the worker asks the sound server nothing:
// what the server says changed reaches the phone, a cable made by someone
// else and a program recording from it.
TEST_F(Mic, WithTheMicOffTheServersChangesReachThePhone) {
    ASSERT_TRUE(feedback_until(0, 2));
    ASSERT_EQ(pa_->run({"pactl", "load-module", "module-null-sink", std::string("sink_name=") + mic::cable_sink}), 0);
    ASSERT_EQ(pa_->run({"pactl", "load-module", "module-remap-source", std::string("source_name=") + mic::cable_source,
                        std::string("master=") + mic::cable_sink + ".monitor"}),
              0);
    ASSERT_TRUE(feedback_until(1, 0, 20s));
    EXPECT_TRUE(eventually([&] { return status_text() == "pronto (“Torvi Microphone”) · ative no app do celular"; }))
        << status_text();
    parec_ = pa_->start({"parec", "-d", mic::cable_source, "--latency-msec=10"});
    ASSERT_TRUE(feedback_until(1, 1, 20s));
    PulseDaemon::stop(parec_);
    parec_ = -1;
    ASSERT_TRUE(feedback_until(1, 0, 20s));
    ASSERT_EQ(pa_->run({"pactl", "unload-module", "module-remap-source"}), 0);
    ASSERT_EQ(pa_->run({"pactl", "unload-module", "module-null-sink"}), 0);
    ASSERT_TRUE(feedback_until(0, 2, 20s));
}

// The user's earlier creation is remembered: a new start brings the pair back.
TEST_F(Mic, NextStartLoadsThePairAgain) {
    ASSERT_TRUE(tx_.send(mic::msg::InstallVirtualMic{}));
    ASSERT_TRUE(feedback_until(1, 0));
    tx_ = {};
    ASSERT_EQ(pa_->run({"pactl", "unload-module", "module-remap-source"}), 0);
    ASSERT_EQ(pa_->run({"pactl", "unload-module", "module-null-sink"}), 0);
    ASSERT_FALSE(listed("sinks", "torvi_mic_input"));
    start_worker();
    ASSERT_TRUE(feedback_until(1, 0));
    EXPECT_TRUE(listed("sources", "torvi_mic"));
}

// The user made the pair in an earlier run; at login the sound server comes
// up after the program, and may start again later: each time it appears the
// pair is loaded there.
TEST(MicServer, ASoundServerThatAppearsLaterGetsThePair) {
    torvi::test::TempHome home;
    const auto marker = mic::installed_marker();
    ASSERT_TRUE(marker);
    std::filesystem::create_directories(marker->parent_path());
    std::ofstream(*marker) << "1\n";
    ::setenv("PULSE_SERVER", ("unix:" + (home.root() / "no-server" / "native").string()).c_str(), 1);
    auto phone = UdpSocket::bind(0, true);
    auto worker = UdpSocket::bind(0, true);
    ASSERT_TRUE(phone && worker);
    auto [tx, rx] = torvi::chan::bounded<mic::MicCommand>(mic::channel_capacity);
    auto status = std::make_shared<mic::MicStatus>();
    ASSERT_TRUE(mic::spawn_mic_thread(std::move(*worker), std::move(rx), status, false));
    // No phone and nothing to do: the worker sleeps until the server comes.
    std::this_thread::sleep_for(300ms);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        PulseDaemon pa("load-module module-null-sink sink_name=speaker rate=48000 channels=2\n");
        TORVI_NEED(pa);
        const auto listed = [&](const char* what, const char* name) {
            return pa.run({"sh", "-c", std::string("pactl list short ") + what + " | cut -f2 | grep -qx " + name}) == 0;
        };
        EXPECT_TRUE(eventually([&] { return listed("sinks", mic::cable_sink) && listed("sources", mic::cable_source); },
                               20s));
    }
    tx = {};
    ::unsetenv("PULSE_SERVER");
}

TEST_F(Mic, NoSoundServerFailsTheCreation) {
    pa_.reset();
    ASSERT_TRUE(tx_.send(mic::msg::InstallVirtualMic{}));
    EXPECT_TRUE(eventually(
        [&] { return status_text() == "não foi possível criar o microfone virtual (o servidor de som não respondeu)"; },
        10s));
    EXPECT_TRUE(log_has("[MIC] criação do microfone virtual terminou: código 5"));
    EXPECT_FALSE(std::filesystem::exists(home_.state() / "Torvi" / "virtual-mic"));
    {
        std::lock_guard lk(status_->mu);
        EXPECT_TRUE(status_->offer_install);
    }
}
