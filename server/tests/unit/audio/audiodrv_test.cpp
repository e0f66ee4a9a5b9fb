// The latency card: each class's text, and the probe of a private PulseAudio
// daemon's default sink.
#include "audio/audiodrv.hpp"

#include "base/i18n.hpp"
#include "support/pulse_daemon.hpp"

#include <gtest/gtest.h>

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
        {{"USB\\X", "", 10, 3, OutputClass::NotOnboard},
         "A saída padrão não é a placa de som da placa-mãe (blocos de 10.0 ms)", 0, false},
        {{"HDAUDIO\\X", "", 10, 3, OutputClass::Low}, "Blocos de 3.00 ms: o driver já permite o mínimo", 0, true},
        {{"HDAUDIO\\X", "Realtek", 10, 10, OutputClass::Eligible},
         "Driver Realtek: blocos de 10 ms · o do Windows permite ~2,7 ms (o som some ~10 s na troca)", 1, false},
        {{"HDAUDIO\\X", "", 10, 2.67f, OutputClass::Generic}, "Driver do Windows ativo: blocos de 2.67 ms", 2, true},
        {{"", "", 25, 25, OutputClass::SoundServer},
         "Saída de som do PC: blocos de 25.0 ms (troca de driver indisponível neste sistema)", 0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(drv::describe_output_latency(c.r), c.text);
        EXPECT_EQ(drv::offered_action(c.r), c.offer) << c.text;
        EXPECT_EQ(drv::latency_already_low(c.r), c.low) << c.text;
    }
}

TEST(LatencyCard, ProbeShowsTheSoundServersBlocks) {
    torvi::testing::PulseDaemon pa(
        "load-module module-null-sink sink_name=speaker rate=48000 channels=2\nset-default-sink speaker\n");
    if (!pa.ok()) GTEST_SKIP() << "no PulseAudio daemon: " << pa.why();
    drv::probe_output();
    const auto r = drv::status_snapshot();
    EXPECT_EQ(r.cls, OutputClass::SoundServer);
    EXPECT_GT(r.default_ms, 0.0f);
    EXPECT_TRUE(r.device_id.empty());
    EXPECT_EQ(drv::offered_action(r), 0u);
    char ms[32];
    std::snprintf(ms, sizeof ms, "%.1f", static_cast<double>(r.default_ms));
    EXPECT_EQ(drv::describe_output_latency(r),
              torvi::i18n::fill("Saída de som do PC: blocos de {} ms (troca de driver indisponível neste sistema)", ms));
}

}  // namespace
