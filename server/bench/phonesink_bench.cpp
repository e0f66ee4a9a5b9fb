// The phone's sound and microphone on the PC: the cost of one decoded packet
// against a bare decode, of one render callback, and the delay from a
// stream's first datagram to its first sample handed to the sound server
// against the start threshold's floor.
#include "audio/micsink.hpp"
#include "audio/phonesink.hpp"

#include "../tests/unit/support/opus_tone.hpp"
#include "../tests/unit/support/pulse_daemon.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

namespace ps = torvi::phonesink;
using namespace std::chrono_literals;

namespace {

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Beside it, its yardstick: a bare decode of the same packets; "of_bare_decode"
// is the thread's CPU time in push_packet over it (the render that keeps the
// queue short is left out of both).
void BM_PushPacket(benchmark::State& state) {
    auto sink = ps::create();
    torvi::testing::OpusTone tone(2);
    std::vector<std::vector<std::uint8_t>> packets;
    for (std::uint32_t i = 0; i < 100; ++i) packets.push_back(tone.datagram(28, i));
    std::vector<float> out(480 * 2);
    std::size_t at = 0;
    double pushing = 0;
    for (auto _ : state) {
        const double t0 = thread_cpu_seconds();
        (*sink)->push_packet(packets[at % packets.size()]);
        pushing += thread_cpu_seconds() - t0;
        (*sink)->render(out, 2, 48000);  // keeps the queue short, as playback would
        if (++at % packets.size() == 0) (void)(*sink)->reset();
    }
    int err = 0;
    OpusDecoder* dec = opus_decoder_create(48000, 2, &err);
    std::vector<float> pcm(5760 * 2);
    constexpr int rounds = 20;
    const double d0 = thread_cpu_seconds();
    for (int r = 0; r < rounds; ++r) {
        for (const auto& p : packets)
            benchmark::DoNotOptimize(
                opus_decode_float(dec, p.data() + 8, static_cast<opus_int32>(p.size() - 8), pcm.data(), 5760, 0));
        opus_decoder_ctl(dec, OPUS_RESET_STATE);
    }
    const double bare = (thread_cpu_seconds() - d0) / (rounds * static_cast<double>(packets.size()));
    opus_decoder_destroy(dec);
    const double push = pushing / static_cast<double>(state.iterations());
    state.counters["push_cpu_us"] = push * 1e6;
    state.counters["bare_decode_cpu_us"] = bare * 1e6;
    state.counters["of_bare_decode"] = push / bare;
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
    std::vector<double> took_ms;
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
        took_ms.push_back(took * 1000);
        state.SetIterationTime(took);
        stream.reset();
    }
    torvi::testing::PulseDaemon::stop(keep_speaker);
    torvi::testing::PulseDaemon::stop(keep_cable);
    // The floor: no sound can be handed over before the start threshold's
    // worth of 10 ms datagrams has come, the last of them sent 10 ms before
    // the threshold's length after the first.
    const double threshold_ms = mic ? 40 : 60;
    const double floor_ms = threshold_ms - 10;
    std::sort(took_ms.begin(), took_ms.end());
    const double median_ms = took_ms.empty() ? 0 : took_ms[took_ms.size() / 2];
    state.counters["start_threshold_ms"] = threshold_ms;
    state.counters["floor_ms"] = floor_ms;
    state.counters["median_ms"] = median_ms;
    state.counters["of_threshold_floor"] = median_ms / floor_ms;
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
