// The latency card: each class's text, and the probe of a private PulseAudio
// daemon's default sink.
#include "audio/audiodrv.hpp"

#include "base/i18n.hpp"
#include "base/log.hpp"
#include "platform/sound.hpp"
#include "support/eventually.hpp"
#include "support/pulse_daemon.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <iostream>
#include <string>
#include <vector>

namespace drv = torvi::audiodrv;
using drv::OutputClass;

namespace {

TEST(LatencyCard, TextsAndOffersPerClass) {
    struct Case {
        drv::AudioDriverRecord r;
        const char* text;
        std::uint32_t offer;
        bool low;
    };
    const Case cases[] = {
        {{"", "", 0, 0, OutputClass::Unknown}, "Verificando a saída de som do PC…", 0, false},
        {{"", "", 0, 0, OutputClass::Unknown, true}, "Saída de som do PC: nenhuma saída padrão encontrada", 0, false},
        {{"", "", 0, 0, OutputClass::SoundServer, true},
         "Saída de som do PC: nada tocando agora (a latência aparece quando algo tocar)", 0, false},
        {{"", "", 25, 25, OutputClass::SoundServer},
         "Saída de som do PC: blocos de 25,0 ms (troca de driver indisponível neste sistema)", 0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(drv::describe_output_latency(c.r), c.text);
        EXPECT_EQ(drv::offered_action(c.r), c.offer) << c.text;
        EXPECT_EQ(drv::latency_already_low(c.r), c.low) << c.text;
    }
}

// Against a real PulseAudio: an idle sink gives no figure (the server reports
// its largest latency then); a program that plays gives the latency it gets,
// and the card follows the sink's state without being asked.
TEST(LatencyCard, ProbeShowsWhatAPlayingProgramGetsAndFollowsTheSink) {
    torvi::testing::PulseDaemon pa(
        "load-module module-null-sink sink_name=speaker rate=48000 channels=2 "
        "sink_properties=device.description=Caixa\nset-default-sink speaker\n");
    TORVI_NEED(pa);
    drv::probe_output();
    auto r = drv::status_snapshot();
    EXPECT_EQ(r.cls, OutputClass::SoundServer);
    EXPECT_EQ(r.output_name, "Caixa") << "the row names the sink as the sound settings do";
    EXPECT_EQ(r.default_ms, 0.0f) << "nothing plays";
    EXPECT_TRUE(r.device_id.empty());
    EXPECT_EQ(drv::offered_action(r), 0u);
    EXPECT_EQ(drv::describe_output_latency(r),
              "Saída de som do PC: nada tocando agora (a latência aparece quando algo tocar)");
    // The same result again is no new line.
    const auto probe_lines = [] {
        const auto lines = torvi::log::recent_lines();
        return std::count_if(lines.begin(), lines.end(),
                             [](const std::string& l) { return l.find("[AUDIODRV] saída padrão") != std::string::npos; });
    };
    const auto lines_before = probe_lines();
    EXPECT_GE(lines_before, 1);
    drv::probe_output();
    EXPECT_EQ(probe_lines(), lines_before);

    // A player asking for 40 ms.
    pid_t player = -1;
    {
        std::vector<std::string> args{"pacat", "--playback", "--raw", "--latency-msec=40", "/dev/zero"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ASSERT_EQ(::posix_spawnp(&player, "pacat", nullptr, nullptr, argv.data(), environ), 0);
    }
    const bool playing = torvi::testing::eventually([&] {
        r = drv::status_snapshot();
        return r.default_ms > 0;
    }, std::chrono::seconds(10));
    ::kill(player, SIGTERM);
    ::waitpid(player, nullptr, 0);
    ASSERT_TRUE(playing) << "the card did not follow the sink starting";
    EXPECT_GT(r.default_ms, 1.0f);
    EXPECT_LT(r.default_ms, 200.0f) << "what the player gets, not the idle sink's 2 s";
    std::cout << "[ measured ] latency card while pacat --latency-msec=40 plays: " << r.default_ms << " ms" << std::endl;
    EXPECT_EQ(drv::describe_output_latency(r),
              torvi::i18n::fill("Saída de som do PC: blocos de {} ms (troca de driver indisponível neste sistema)",
                                torvi::i18n::format_decimal(r.default_ms, 1)));

    EXPECT_TRUE(torvi::testing::eventually([&] { return drv::status_snapshot().default_ms == 0; },
                                        std::chrono::seconds(10)))
        << "the card did not follow the sink going idle";
}

// The probe is asked again when the default output changes, not when its
// volume does.
TEST(LatencyCard, VolumeStepsDoNotAskForAProbe) {
    torvi::testing::PulseDaemon pa(
        "load-module module-null-sink sink_name=speaker rate=48000 channels=2\n"
        "load-module module-null-sink sink_name=cable rate=48000 channels=1\n"
        "set-default-sink speaker\n");
    TORVI_NEED(pa);
    auto host = torvi::platform::sound_host();
    // The default output as each call finds it.
    std::mutex mu;
    std::vector<std::string> told;
    host->on_sink_change([&] {
        std::lock_guard lk(mu);
        told.push_back(torvi::platform::sound_facts().default_sink.value_or("-"));
    });
    // Taken back however the test ends: the host outlives what it captures.
    struct Unfollow {
        std::shared_ptr<torvi::platform::SoundHost> host;
        ~Unfollow() { host->on_sink_change({}); }
    } unfollow{host};
    const auto told_since = [&](std::size_t from) {
        std::lock_guard lk(mu);
        return std::vector<std::string>(told.begin() + static_cast<long>(std::min(from, told.size())), told.end());
    };
    // The server's events come in order: once a new default is told, what
    // came before it was seen.
    const auto switch_to = [&](const std::string& sink) {
        const auto from = told_since(0).size();
        EXPECT_EQ(pa.run({"pactl", "set-default-sink", sink}), 0);
        EXPECT_TRUE(torvi::testing::eventually([&] {
            const auto t = told_since(from);
            return std::find(t.begin(), t.end(), sink) != t.end();
        }));
        return told_since(from);
    };
    ASSERT_TRUE(host->default_sink_name(torvi::platform::sound_deadline()));
    switch_to("cable");
    const auto before = told_since(0).size();
    for (int i = 0; i < 20; ++i) ASSERT_EQ(pa.run({"pactl", "set-sink-volume", "cable", std::to_string(i + 20) + "%"}), 0);
    switch_to("speaker");
    EXPECT_EQ(told_since(before), std::vector<std::string>{"speaker"}) << "volume steps asked for a probe";

    // A program starting to play on the default output is told.
    const auto playing_from = told_since(0).size();
    const pid_t player = pa.start({"pacat", "--raw", "--latency-msec=40"}, "/dev/zero");
    EXPECT_TRUE(torvi::testing::eventually([&] { return !told_since(playing_from).empty(); }, std::chrono::seconds(10)));
    torvi::testing::PulseDaemon::stop(player);
}

}  // namespace
