// The phone's sound and microphone on the PC: the cost of one decoded packet
// and of one render callback, and the delay from a stream's first datagram
// to its first sample handed to the sound server.
#include "audio/micsink.hpp"
#include "audio/phonesink.hpp"

#include "../tests/unit/support/opus_tone.hpp"
#include "../tests/unit/support/pulse_daemon.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

namespace ps = torvi::phonesink;
using namespace std::chrono_literals;

namespace {

void BM_PushPacket(benchmark::State& state) {
    auto sink = ps::create();
    torvi::testing::OpusTone tone(2);
    std::vector<std::vector<std::uint8_t>> packets;
    for (std::uint32_t i = 0; i < 100; ++i) packets.push_back(tone.datagram(28, i));
    std::vector<float> out(480 * 2);
    std::size_t at = 0;
    for (auto _ : state) {
        (*sink)->push_packet(packets[at % packets.size()]);
        (*sink)->render(out, 2, 48000);  // keeps the queue short, as playback would
        if (++at % packets.size() == 0) (void)(*sink)->reset();
    }
}
BENCHMARK(BM_PushPacket)->Unit(benchmark::kMicrosecond);

// 10 ms at 44.1 kHz on a six-channel device: interpolation and mapping.
void BM_RenderCallback(benchmark::State& state) {
    auto sink = ps::create();
    torvi::testing::OpusTone tone(2);
    std::vector<float> out(441 * 6);
    std::uint32_t seq = 0;
    for (auto _ : state) {
        state.PauseTiming();
        (*sink)->push_packet(tone.datagram(28, seq++));
        state.ResumeTiming();
        (*sink)->render(out, 6, 44100);
    }
}
BENCHMARK(BM_RenderCallback)->Unit(benchmark::kMicrosecond);

// Datagrams 10 ms apart from the first one on; the iteration's time is from
// that first datagram to the first callback that hands the server sound.
// The phone-sound stream opens when sound arrives (as its worker does); the
// microphone's cable stream is open before (its worker decodes only then).
void BM_FirstDatagramToServer(benchmark::State& state) {
    const bool mic = state.range(0) == 1;
    torvi::testing::PulseDaemon pa("load-module module-null-sink sink_name=speaker rate=48000 channels=2\n"
                                   "load-module module-null-sink sink_name=cable rate=48000 channels=1\n");
    if (!pa.ok()) {
        state.SkipWithError(pa.why().c_str());
        return;
    }
    // An idle null sink renders in 2 s blocks; low-latency recorders on the
    // monitors keep it rendering as a sound card would.
    const pid_t keep_speaker = pa.start({"parec", "-d", "speaker.monitor", "--latency-msec=5"});
    const pid_t keep_cable = pa.start({"parec", "-d", "cable.monitor", "--latency-msec=5"});
    std::this_thread::sleep_for(3s);
    auto host = torvi::platform::sound_host();
    auto made = mic ? torvi::micsink::create() : ps::create();
    if (!made) {
        state.SkipWithError(made.error().c_str());
        return;
    }
    ps::SinkHandle sink = *made;
    const unsigned channels = mic ? 1 : 2;
    torvi::platform::StreamParams params;
    params.device = mic ? "cable" : "speaker";
    params.name = "bench";
    params.channels = static_cast<std::uint16_t>(channels);
    params.latency = 20ms;  // as the workers ask
    std::atomic<std::int64_t> first_ns{0};
    auto open = [&] {
        auto inner = ps::output_callback(sink, channels, 48000);
        return host->play(
            params,
            [&, inner](std::span<std::uint8_t> b) {
                inner(b);
                if (first_ns.load() != 0) return;
                const auto* f = reinterpret_cast<const float*>(b.data());
                for (std::size_t i = 0; i < b.size() / 4; ++i)
                    if (f[i] != 0.0f) {
                        first_ns = std::chrono::steady_clock::now().time_since_epoch().count();
                        break;
                    }
            },
            [] {}, torvi::platform::sound_deadline());
    };
    torvi::testing::OpusTone tone(static_cast<int>(channels));
    std::uint32_t seq = 0;
    double longest = 0;
    for (auto _ : state) {
        (void)sink->reset();
        first_ns = 0;
        std::unique_ptr<torvi::platform::SoundStream> stream;
        if (mic) {
            auto s = open();
            if (!s) {
                state.SkipWithError(s.error().c_str());
                break;
            }
            stream = std::move(*s);
            std::this_thread::sleep_for(100ms);
        }
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < 30 && first_ns.load() == 0; ++i) {
            std::this_thread::sleep_until(t0 + i * 10ms);
            sink->push_packet(tone.datagram(mic ? 23 : 28, seq++));
            if (!stream) {
                auto s = open();
                if (!s) {
                    state.SkipWithError(s.error().c_str());
                    return;
                }
                stream = std::move(*s);
            }
        }
        while (first_ns.load() == 0 && std::chrono::steady_clock::now() - t0 < 2s) std::this_thread::sleep_for(1ms);
        if (first_ns.load() == 0) {
            state.SkipWithError("no sound reached the server");
            break;
        }
        const double took = static_cast<double>(first_ns.load() - t0.time_since_epoch().count()) / 1e9;
        longest = std::max(longest, took);
        state.SetIterationTime(took);
        stream.reset();
    }
    torvi::testing::PulseDaemon::stop(keep_speaker);
    torvi::testing::PulseDaemon::stop(keep_cable);
    state.counters["start_threshold_ms"] = mic ? 40 : 60;
    state.counters["longest_ms"] = longest * 1000;
}
BENCHMARK(BM_FirstDatagramToServer)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("mic")
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

}  // namespace
