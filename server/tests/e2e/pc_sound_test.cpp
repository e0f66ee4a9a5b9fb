// PC sound on the phone against the real server and a private PulseAudio
// daemon: the phone switches the stream on and hears the default sink.
#include "harness.hpp"
#include "phone_udp.hpp"
#include "phone_wire.hpp"

#include "../unit/support/pulse_daemon.hpp"
#include "../unit/support/tone.hpp"

#include <gtest/gtest.h>

#include <opus/opus.h>

#include <regex>

using namespace std::chrono_literals;
using torvi::e2e::Phone;
using torvi::e2e::Sandbox;
using torvi::e2e::Server;
using torvi::testing::PulseDaemon;

namespace {

using peer::type::pc_sound;

std::uint32_t counter_of(const peer::Bytes& d) { return peer::rd32(d, 8); }

// Datagrams of one type while the phone keeps its session alive.
class Listener {
public:
    explicit Listener(const Phone& p) : phone_(p) {}
    std::vector<peer::Bytes> collect(std::uint8_t type, std::size_t count, std::chrono::milliseconds limit = 10s) {
        std::vector<peer::Bytes> out;
        const auto end = std::chrono::steady_clock::now() + limit;
        while (out.size() < count && std::chrono::steady_clock::now() < end) {
            keep_alive();
            if (auto d = phone_.wait_for(type, 200ms)) out.push_back(std::move(*d));
        }
        return out;
    }
    void keep_alive() {
        const auto now = std::chrono::steady_clock::now();
        if (now - last_ping_ < 500ms) return;
        last_ping_ = now;
        phone_.send(peer::ping(++stamp_, 1.5f));
    }

private:
    const Phone& phone_;
    std::chrono::steady_clock::time_point last_ping_{};
    std::uint64_t stamp_ = 0;
};

std::vector<float> decode(const std::vector<peer::Bytes>& packets) {
    int err = 0;
    OpusDecoder* dec = opus_decoder_create(48000, 2, &err);
    std::vector<float> out, frame(5760 * 2);
    for (const auto& p : packets) {
        const int got = opus_decode_float(dec, p.data() + 15, peer::rd16(p, 13), frame.data(), 5760, 0);
        if (got > 0) out.insert(out.end(), frame.begin(), frame.begin() + 2 * got);
    }
    opus_decoder_destroy(dec);
    return out;
}

std::size_t count_of(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

class PcSound : public ::testing::Test {
protected:
    void start_daemon(const std::string& script, const std::vector<std::string>& monitors) {
        pa_ = std::make_unique<PulseDaemon>(script);
        TORVI_NEED(*pa_);
        // An idle null sink renders in 2 s blocks; a low-latency recorder on
        // each monitor keeps them short.
        for (const auto& m : monitors) helpers_.push_back(pa_->start({"parec", "-d", m, "--latency-msec=5"}));
    }
    void play_tone(const std::string& sink, double hz) {
        const auto file = box_.root() / (sink + ".raw");
        torvi::testing::write_tone(file, hz, 44100, 60, 0.5f);
        helpers_.push_back(pa_->start({"pacat", "--format=float32le", "--rate=44100", "--channels=2",
                                       "--latency-msec=200", "-d", sink},
                                      file.string()));
    }
    void TearDown() override {
        for (pid_t p : helpers_) PulseDaemon::stop(p);
    }

    std::unique_ptr<PulseDaemon> pa_;
    std::vector<pid_t> helpers_;
    Sandbox box_;
};

}  // namespace

TEST_F(PcSound, ThePhoneHearsTheDefaultSink) {
    start_daemon("load-module module-null-sink sink_name=speaker rate=44100 channels=2 "
                 "sink_properties=device.description=Speaker\n"
                 "load-module module-null-sink sink_name=other rate=48000 channels=2 "
                 "sink_properties=device.description=Other\n"
                 "set-default-sink speaker\n",
                 {"speaker.monitor", "other.monitor"});
    play_tone("speaker", 1000);
    torvi::e2e::write_settings(box_, false);
    Server server(box_);
    ASSERT_TRUE(server.wait_for_log("[UDP] porta 12345 aberta")) << box_.read_log();

    Phone phone;
    Listener listen(phone);
    phone.send(peer::audio_config({.tag = 5, .frame_units = 8, .bitrate = 128000, .mode = 1, .version = "2.24.3"}));
    auto state = phone.wait_for(peer::type::stream_state);
    ASSERT_TRUE(state);
    EXPECT_FALSE(peer::parse_stream_state(*state)->streaming);

    phone.send(peer::stream_control(true, 1));
    auto frames = listen.collect(pc_sound, 100);
    ASSERT_EQ(frames.size(), 100u) << box_.read_log();
    EXPECT_EQ(counter_of(frames[0]), 0u);
    EXPECT_EQ(frames[0][12], 0);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(peer::rd16(frames[i], 4), 5);
        if (i > 0) {
            EXPECT_EQ(frames[i].size(), 657u) << i;
        }
    }
    // Judged on a second of unbroken tone however long it takes to come: a
    // loaded machine's player may run dry and leave gaps of silence.
    auto t = torvi::testing::steady_tone(decode(frames), 48000, 48000);
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (!t && std::chrono::steady_clock::now() < end) {
        for (auto& f : listen.collect(pc_sound, 50)) {
            EXPECT_EQ(f.size(), 657u);
            frames.push_back(std::move(f));
        }
        t = torvi::testing::steady_tone(decode(frames), 48000, 48000);
    }
    ASSERT_TRUE(t) << frames.size() << " frames without a second of unbroken tone";
    EXPECT_NEAR(t->hz, 1000, 10);
    EXPECT_NEAR(t->rms_db, 20 * std::log10(0.5), 1.0);

    const auto stats = listen.collect(peer::type::sound_stats, 1);
    ASSERT_EQ(stats.size(), 1u);
    const auto s = peer::parse_sound_stats(stats[0]);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->rate, 44100u);
    EXPECT_EQ(s->channels, 2);
    EXPECT_EQ(s->periods, (std::array<float, 3>{0, 0, 0}));
    EXPECT_GT(s->frames_sent, 0u);
    const std::string log = box_.read_log();
    EXPECT_NE(log.find("[AUDIO] som do PC no celular: ligado (pelo celular)"), std::string::npos);
    EXPECT_NE(log.find("[AUDIO] Speaker (44100 Hz · 2 ch · F32; período padrão ("), std::string::npos) << log;
    EXPECT_NE(log.find(") -> 127.0.0.1:"), std::string::npos);
    EXPECT_NE(log.find(" | Opus 128 kbps · 20 ms"), std::string::npos);

    // New settings for the same session: the running capture takes them.
    const std::size_t before_pcm = box_.read_log().size();
    phone.send(peer::audio_config({.tag = 5, .codec = 1, .frame_units = 2, .mode = 1, .version = "2.24.3"}));
    ASSERT_TRUE(server.wait_for_log("(mesma captura)", 5s, before_pcm));
    std::vector<peer::Bytes> pcm_frames;
    for (int i = 0; i < 400 && pcm_frames.size() < 20; ++i)
        for (auto& f : listen.collect(pc_sound, 1))
            if (f[6] == 1 || !pcm_frames.empty()) pcm_frames.push_back(std::move(f));
    ASSERT_EQ(pcm_frames.size(), 20u);
    EXPECT_EQ(counter_of(pcm_frames[0]), 0u);
    for (const auto& f : pcm_frames) {
        EXPECT_EQ(f.size(), 975u);
        EXPECT_EQ(f[12], 0);
    }
    EXPECT_EQ(count_of(box_.read_log(), "[AUDIO] Speaker ("), 1u);

    // The statistics line, decimal commas and all.
    listen.collect(0xFF, 1, 1s);
    const auto stat_from = box_.read_log().size();
    for (int i = 0; i < 80 && box_.read_log().find("[STAT] ", stat_from) == std::string::npos; ++i)
        listen.collect(0xFF, 1, 1s);
    const std::string after = box_.read_log().substr(stat_from);
    const std::regex stat(R"(\[STAT\] \d+ s · RTT 1,5 ms \(máx 1,5\) · captura \d+ blocos, intervalo máx \d+,\d ms · )"
                          R"(processamento máx \d+ µs · \d+ pacotes enviados · 0 erros de envio)");
    EXPECT_TRUE(std::regex_search(after, stat)) << after;

    // A new default sink restarts the capture there.
    const std::size_t before_switch = box_.read_log().size();
    ASSERT_EQ(pa_->run({"pactl", "set-default-sink", "other"}), 0);
    for (int i = 0; i < 40 && box_.read_log().find("[AUDIO] Other (", before_switch) == std::string::npos; ++i)
        listen.collect(0xFF, 1, 250ms);
    const std::string switched = box_.read_log().substr(before_switch);
    EXPECT_NE(switched.find("[AUDIO] dispositivo mudou/falhou -> reiniciando captura"), std::string::npos) << switched;
    EXPECT_NE(switched.find("[AUDIO] Other (48000 Hz · 2 ch · F32; "), std::string::npos) << switched;
    // The daemon moves the player to the new default too: the tone comes from
    // the new sink, counted afresh (the old count was past 1,000 by now).
    // The capture may open the new sink before the daemon has moved the
    // player there: a loaded machine hears silence first, so each half
    // second is judged on its own until the tone is there.
    auto fresh = listen.collect(pc_sound, 100);
    ASSERT_EQ(fresh.size(), 100u);
    EXPECT_LT(counter_of(fresh[0]), 400u);
    torvi::testing::ToneFigures moved;
    for (int half = 0; half < 10; ++half) {
        if (half > 0) fresh = listen.collect(pc_sound, 100);
        ASSERT_EQ(fresh.size(), 100u);
        std::vector<float> heard;
        for (const auto& f : fresh)
            for (std::size_t i = 15; i + 1 < f.size(); i += 2)
                heard.push_back(static_cast<float>(static_cast<std::int16_t>(peer::rd16(f, i))) / 32768.0f);
        moved = torvi::testing::analyse_tone(heard, 48000);
        if (std::abs(moved.hz - 1000) <= 10 && std::abs(moved.rms_db - 20 * std::log10(0.5)) <= 1.0) break;
    }
    EXPECT_NEAR(moved.hz, 1000, 10);
    EXPECT_NEAR(moved.rms_db, 20 * std::log10(0.5), 1.0);
}

TEST_F(PcSound, NoDefaultSinkIsReportedAtMostOnceASecond) {
    start_daemon("", {});
    torvi::e2e::write_settings(box_, false);
    Server server(box_);
    ASSERT_TRUE(server.wait_for_log("[UDP] porta 12345 aberta")) << box_.read_log();
    Phone phone;
    Listener listen(phone);
    // An app without a version streams from the start.
    const auto start = std::chrono::steady_clock::now();
    phone.send(peer::audio_config({.tag = 5, .version = std::nullopt}));
    listen.collect(0xFF, 1, 4s);
    // Each try asks the sound server on a thread of its own: on a loaded
    // machine the second may come later than 4 s.
    const std::string no_sink = "[ERRO] captura: nenhum dispositivo de saída padrão";
    ASSERT_TRUE(server.wait_for_log(no_sink, 60s)) << box_.read_log();
    EXPECT_TRUE(server.wait_for_log(no_sink, 60s, box_.read_log().find(no_sink) + 1)) << box_.read_log();
    const std::size_t n = count_of(box_.read_log(), no_sink);
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LE(static_cast<double>(n), seconds + 1) << box_.read_log();
}
