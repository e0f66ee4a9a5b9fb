// The phone's sound and the virtual microphone against the real server and a
// private PulseAudio daemon: only a paired phone is heard on the PC, and a
// virtual microphone the user created comes back at the next start.
#include "harness.hpp"
#include "phone_crypto.hpp"
#include "phone_udp.hpp"
#include "phone_wire.hpp"

#include "../unit/support/pulse_daemon.hpp"
#include "../unit/support/tone.hpp"

#include <gtest/gtest.h>

#include <opus/opus.h>
#include <openssl/rand.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>
#include <thread>

using namespace std::chrono_literals;
using torvi::e2e::Phone;
using torvi::e2e::Sandbox;
using torvi::e2e::Server;
using torvi::testing::PulseDaemon;

namespace {

constexpr std::uint8_t phone_sound = 0x1C;
constexpr std::uint8_t phone_sound_feedback = 0x1D;

// 10 ms stereo packets of a 1 kHz tone, numbered from 0.
class ToneSender {
public:
    ToneSender() {
        int err = 0;
        enc_ = opus_encoder_create(48000, 2, OPUS_APPLICATION_AUDIO, &err);
        opus_encoder_ctl(enc_, OPUS_SET_INBAND_FEC(1));
    }
    ~ToneSender() { opus_encoder_destroy(enc_); }
    peer::Bytes next() {
        std::vector<float> pcm(960);
        for (std::size_t i = 0; i < 480; ++i, ++t_)
            pcm[2 * i] = pcm[2 * i + 1] =
                static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 1000 * static_cast<double>(t_) / 48000));
        peer::Bytes d = peer::msg(phone_sound);
        peer::le32(d, seq_++);
        std::uint8_t buf[1500];
        const int n = opus_encode_float(enc_, pcm.data(), 480, buf, sizeof buf);
        d.insert(d.end(), buf, buf + std::max(n, 0));
        return d;
    }

private:
    OpusEncoder* enc_ = nullptr;
    std::size_t t_ = 0;
    std::uint32_t seq_ = 0;
};

// Sends `n` packets 10 ms apart with a ping every 500 ms; the feedback that came.
std::vector<peer::Bytes> send_tone(const Phone& phone, ToneSender& tone, int n) {
    std::vector<peer::Bytes> back;
    auto next = std::chrono::steady_clock::now();
    std::uint64_t stamp = 0;
    for (int i = 0; i < n; ++i) {
        if (i % 50 == 0) phone.send(peer::ping(++stamp, 1.0f));
        phone.send(tone.next());
        next += 10ms;
        const auto left = next - std::chrono::steady_clock::now();
        if (left > 0ms)
            if (auto f = phone.wait_for(phone_sound_feedback, std::chrono::duration_cast<std::chrono::milliseconds>(left)))
                back.push_back(std::move(*f));
        std::this_thread::sleep_until(next);
    }
    return back;
}

std::vector<float> read_floats(const std::filesystem::path& p) {
    const std::string s = torvi::e2e::read_file(p);
    std::vector<float> v(s.size() / sizeof(float));
    std::memcpy(v.data(), s.data(), v.size() * sizeof(float));
    return v;
}

class PhoneAudio : public ::testing::Test {
protected:
    void SetUp() override {
        pa_ = std::make_unique<PulseDaemon>("load-module module-null-sink sink_name=speaker rate=48000 channels=2 "
                                            "sink_properties=device.description=Speaker\n"
                                            "set-default-sink speaker\n");
        TORVI_NEED(*pa_);
    }
    void TearDown() override { PulseDaemon::stop(recorder_); }
    void record_speaker() {
        recorder_ = pa_->start({"parec", "--raw", "--format=float32le", "--rate=48000", "--channels=2",
                                "--latency-msec=5", "-d", "speaker.monitor", (box_.root() / "heard.raw").string()});
    }

    std::unique_ptr<PulseDaemon> pa_;
    Sandbox box_;
    pid_t recorder_ = -1;
};

}  // namespace

TEST_F(PhoneAudio, APairedPhoneIsHeardOnTheDefaultSink) {
    record_speaker();
    torvi::e2e::write_settings(box_, true);
    peer::B32 secret{}, pair_key{};
    peer::B16 phone_id{};
    RAND_bytes(secret.data(), 32);
    RAND_bytes(pair_key.data(), 32);
    RAND_bytes(phone_id.data(), 16);
    torvi::e2e::write_pairing_file(box_, secret, phone_id, pair_key, "Pixel");
    Server server(box_);
    ASSERT_TRUE(server.wait_for_log("[UDP] porta 12345 aberta")) << box_.read_log();
    Phone phone;
    const auto hello = phone.discover();
    phone.send(peer::with_session_trailer(peer::audio_config({.version = "2.24.3"}), phone_id, hello.token, pair_key));
    ASSERT_TRUE(phone.wait_for(peer::type::pc_hello)) << box_.read_log();

    ToneSender tone;
    const auto back = send_tone(phone, tone, 300);
    ASSERT_GE(back.size(), 3u) << box_.read_log();
    for (const auto& f : back) {
        ASSERT_EQ(f.size(), 13u);
        EXPECT_EQ(f[4], 1);
    }
    ASSERT_TRUE(server.wait_for_log("[PHONE-AUDIO] tocando em Speaker", 5s)) << box_.read_log();
    // A player behind the wall clock leaves gaps: the tone goes on until the
    // speaker has played enough of it to judge, however long that takes.
    const auto enough = [&] {
        return torvi::testing::heard_tone(read_floats(box_.root() / "heard.raw"), 48000).frames > 9'600;
    };
    for (const auto end = std::chrono::steady_clock::now() + 60s; !enough() && std::chrono::steady_clock::now() < end;)
        (void)send_tone(phone, tone, 50);
    PulseDaemon::stop(recorder_);
    recorder_ = -1;
    const auto recorded = read_floats(box_.root() / "heard.raw");
    const auto heard = torvi::testing::heard_tone(recorded, 48000);
    ASSERT_GT(heard.frames, 9'600u) << "the tone never reached the speaker: " << recorded.size() << " samples";
    EXPECT_NEAR(heard.tone.hz, 1000, 10) << heard.frames << " frames heard";
}

TEST_F(PhoneAudio, AnUnpairedSessionIsNotHeard) {
    torvi::e2e::write_settings(box_, false);
    Server server(box_);
    ASSERT_TRUE(server.wait_for_log("[UDP] porta 12345 aberta")) << box_.read_log();
    Phone phone;
    phone.send(peer::audio_config({.version = "2.24.3"}));
    ASSERT_TRUE(phone.wait_for(peer::type::pc_hello)) << box_.read_log();
    ToneSender tone;
    EXPECT_TRUE(send_tone(phone, tone, 120).empty());
    EXPECT_EQ(box_.read_log().find("[PHONE-AUDIO]"), std::string::npos);
}

TEST_F(PhoneAudio, ACreatedVirtualMicrophoneComesBackAtTheNextStart) {
    std::filesystem::create_directories(box_.state_dir());
    std::ofstream(box_.state_dir() / "virtual-mic") << "1\n";
    Server server(box_);
    ASSERT_TRUE(server.wait_for_log("[UDP] porta 12345 aberta")) << box_.read_log();
    auto listed = [&](const char* what, const char* name) {
        return pa_->run({"sh", "-c", std::string("pactl list short ") + what + " | cut -f2 | grep -qx " + name}) == 0;
    };
    bool both = false;
    for (int i = 0; i < 100 && !both; ++i) {
        both = listed("sinks", "torvi_mic_input") && listed("sources", "torvi_mic");
        if (!both) std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(both);
    // Left loaded at exit: other programs may be recording from it.
    server.stop();
    EXPECT_TRUE(listed("sources", "torvi_mic"));
}
