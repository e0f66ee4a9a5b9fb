// The PC-sound pipeline: the cost of one capture callback against a bare
// Opus encode of the same frame, and the delay from a click written into the
// default sink to the datagram that carries it against a plain recorder of
// the same monitor.
#include "audio/capture.hpp"
#include "audio/pipeline.hpp"

#include "../tests/unit/support/pulse_daemon.hpp"

#include <benchmark/benchmark.h>

#include <opus/opus.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <ctime>
#include <numbers>
#include <thread>

namespace pl = torvi::pipeline;
namespace proto = torvi::protocol;
using torvi::platform::SampleFormat;
using torvi::platform::SockAddr;
using torvi::platform::UdpSocket;
using namespace std::chrono_literals;

namespace {

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

proto::AudioConfig settings(bool pcm, std::uint8_t units) {
    proto::AudioConfig c;
    c.pcm = pcm;
    c.frame_units = units;
    c.bitrate = 128000;
    c.complexity = 10;
    return c;
}

// 10 ms of 44.1 kHz stereo per callback, resampled and encoded (Opus,
// complexity 10, 10 ms frames); `share_of_period` is the time per callback
// over the 10 ms it covers.
void BM_CaptureCallback(benchmark::State& state) {
    auto rx = UdpSocket::bind(0, true);  // never read: the kernel drops what does not fit
    auto tx = UdpSocket::bind(0, true);
    auto p = pl::CapturePipeline::create({settings(false, 4), 2, 44100, SockAddr::loopback(rx->local_port()),
                                          std::move(*tx), std::make_shared<pl::PcSoundCounters>(), nullptr});
    if (!p) {
        state.SkipWithError(p.error().c_str());
        return;
    }
    // One second of tone, handed out 10 ms at a time.
    std::vector<float> tone(44100 * 2);
    for (std::size_t i = 0; i < 44100; ++i)
        tone[2 * i] = tone[2 * i + 1] =
            0.4f * static_cast<float>(std::sin(2 * std::numbers::pi * 1000.0 * static_cast<double>(i) / 44100));
    std::size_t at = 0;
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = thread_cpu_seconds();
    for (auto _ : state) {
        pl::on_capture_data(**p, std::span(reinterpret_cast<const std::uint8_t*>(tone.data() + at), 441 * 2 * 4),
                            SampleFormat::F32);
        at = (at + 441 * 2) % tone.size();
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    const double per_callback_cpu = (thread_cpu_seconds() - cpu_start) / static_cast<double>(state.iterations());
    state.counters["share_of_period"] = spent.count() / static_cast<double>(state.iterations()) / 0.010;

    // The yardstick: the encoder alone on 10 ms at 48 kHz with the same settings.
    int err = 0;
    OpusEncoder* enc = opus_encoder_create(48000, 2, OPUS_APPLICATION_AUDIO, &err);
    opus_encoder_ctl(enc, OPUS_SET_BITRATE(128000));
    opus_encoder_ctl(enc, OPUS_SET_VBR(0));
    opus_encoder_ctl(enc, OPUS_SET_COMPLEXITY(10));
    opus_encoder_ctl(enc, OPUS_SET_SIGNAL(OPUS_SIGNAL_MUSIC));
    std::vector<float> frame(480 * 2);
    std::array<unsigned char, 1500> packet{};
    constexpr int frames = 2000;
    const double e0 = thread_cpu_seconds();
    for (int i = 0; i < frames; ++i) {
        for (std::size_t k = 0; k < 480; ++k)
            frame[2 * k] = frame[2 * k + 1] = tone[(static_cast<std::size_t>(i) * 441 * 2 + 2 * k) % tone.size()];
        benchmark::DoNotOptimize(opus_encode_float(enc, frame.data(), 480, packet.data(), packet.size()));
    }
    const double bare = (thread_cpu_seconds() - e0) / frames;
    opus_encoder_destroy(enc);
    // CPU time on this thread, which a loaded machine does not inflate as it does the clock.
    state.counters["callback_cpu_us"] = per_callback_cpu * 1e6;
    state.counters["bare_encode_cpu_us"] = bare * 1e6;
    state.counters["of_bare_encode"] = per_callback_cpu / bare;
}
BENCHMARK(BM_CaptureCallback)->Unit(benchmark::kMicrosecond);

// A private daemon with a 44.1 kHz default sink; a player writes a click
// into it and the time until the datagram with the click arrives is the
// iteration's time.
void BM_ClickToDatagram(benchmark::State& state) {
    const bool pcm = state.range(0) == 1;
    const auto units = static_cast<std::uint8_t>(state.range(1));
    torvi::testing::PulseDaemon pa(
        "load-module module-null-sink sink_name=speaker rate=44100 channels=2\nset-default-sink speaker\n");
    if (!pa.ok()) {
        state.SkipWithError(pa.why().c_str());
        return;
    }
    // An idle null sink renders in 2 s blocks until a low-latency recorder
    // has been on its monitor for a while.
    const pid_t keep_alive = pa.start({"parec", "-d", "speaker.monitor", "--latency-msec=5"});
    auto host = torvi::platform::sound_host();
    // The process's one connection follows the daemon this run started after
    // the one of the run before it has gone.
    for (int i = 0; i < 100 && host->facts().default_sink != "speaker"; ++i) std::this_thread::sleep_for(100ms);
    auto rx = UdpSocket::bind(0, true);
    auto tx = UdpSocket::bind(0, true);
    rx->set_recv_timeout(20ms);
    auto cap = torvi::capture::start_loopback_capture(settings(pcm, units), *tx, SockAddr::loopback(rx->local_port()),
                                                      std::make_shared<pl::PcSoundCounters>(), *host);
    if (!cap) {
        state.SkipWithError(cap.error().c_str());
        return;
    }
    std::atomic<bool> click{false};
    std::atomic<std::int64_t> written_ns{0};
    torvi::platform::StreamParams params;
    params.device = "speaker";
    params.name = "click";
    params.rate = 44100;
    params.latency = 2ms;
    auto player = host->play(
        params,
        [&, left = std::size_t{0}](std::span<std::uint8_t> b) mutable {
            std::fill(b.begin(), b.end(), 0);
            if (click.exchange(false)) {
                left = 96;  // 2 ms: long enough to survive any codec setting
                written_ns = std::chrono::steady_clock::now().time_since_epoch().count();
            }
            const float level = 0.9f;
            for (std::size_t i = 0; i + 8 <= b.size() && left > 0; i += 8, --left) {
                std::memcpy(b.data() + i, &level, 4);
                std::memcpy(b.data() + i + 4, &level, 4);
            }
        },
        [] {}, torvi::platform::sound_deadline());
    if (!player) {
        state.SkipWithError(player.error().c_str());
        return;
    }
    // The yardstick: a plain recorder of the same monitor with the capture's fragment.
    std::atomic<std::int64_t> recorded_ns{0};
    torvi::platform::StreamParams plain;
    plain.device = "speaker.monitor";
    plain.name = "plain recorder";
    plain.rate = 44100;
    plain.latency = torvi::capture::fragment;
    auto recorder = host->record(
        plain,
        [&](std::span<const std::uint8_t> b, SampleFormat) {
            if (written_ns.load() == 0 || recorded_ns.load() != 0) return;
            for (std::size_t i = 0; i + 4 <= b.size(); i += 4) {
                float v = 0;
                std::memcpy(&v, b.data() + i, 4);
                if (std::fabs(v) > 0.5f) {
                    recorded_ns = std::chrono::steady_clock::now().time_since_epoch().count();
                    return;
                }
            }
        },
        [] {}, torvi::platform::sound_deadline());
    if (!recorder) {
        state.SkipWithError(recorder.error().c_str());
        return;
    }
    int err = 0;
    OpusDecoder* dec = opus_decoder_create(48000, 2, &err);
    std::vector<float> decoded(5760 * 2);
    std::array<std::uint8_t, 2048> buf{};
    auto carries_click = [&](std::size_t len) {
        const std::size_t n = buf[13] | buf[14] << 8;
        if (len < 15 + n) return false;
        if (pcm) {
            for (std::size_t i = 15; i + 1 < 15 + n; i += 2)
                if (std::abs(static_cast<std::int16_t>(buf[i] | buf[i + 1] << 8)) > 8000) return true;
            return false;
        }
        const int got = opus_decode_float(dec, buf.data() + 15, static_cast<int>(n), decoded.data(), 5760, 0);
        for (int i = 0; i < 2 * got; ++i)
            if (std::fabs(decoded[static_cast<std::size_t>(i)]) > 0.25f) return true;
        return false;
    };
    auto drain_for = [&](std::chrono::milliseconds d) {
        const auto end = std::chrono::steady_clock::now() + d;
        while (std::chrono::steady_clock::now() < end)
            if (auto r = rx->recv_from(buf)) (void)carries_click(r->length);
    };
    // One click there and back; how long it took, or none.
    auto one_click = [&](std::chrono::seconds limit) -> std::optional<double> {
        written_ns = 0;
        recorded_ns = 0;
        click = true;
        const auto give_up = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < give_up)
            if (auto r = rx->recv_from(buf); r && written_ns.load() != 0 && carries_click(r->length)) {
                const auto arrived = std::chrono::steady_clock::now().time_since_epoch().count();
                return static_cast<double>(arrived - written_ns.load()) / 1e9;
            }
        return std::nullopt;
    };
    // Until the null sink renders short blocks and the fade-in has passed.
    bool flowing = false;
    for (int i = 0; i < 10 && !flowing; ++i) flowing = one_click(2s).has_value();
    drain_for(100ms);
    double longest = 0;
    std::vector<double> took_ms, plain_ms;
    for (auto _ : state) {
        const auto took = flowing ? one_click(3s) : std::nullopt;
        if (!took) {
            state.SkipWithError("the click never arrived");
            break;
        }
        longest = std::max(longest, *took);
        state.SetIterationTime(*took);
        drain_for(100ms);  // the click's tail and the codec's memory of it
        took_ms.push_back(*took * 1000);
        if (recorded_ns.load() != 0 && written_ns.load() != 0)
            plain_ms.push_back(static_cast<double>(recorded_ns.load() - written_ns.load()) / 1e6);
    }
    recorder->reset();
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    state.counters["median_ms"] = median(took_ms);
    state.counters["plain_recorder_ms"] = median(plain_ms);
    state.counters["of_plain_recorder"] = median(plain_ms) > 0 ? median(took_ms) / median(plain_ms) : 0;
    opus_decoder_destroy(dec);
    torvi::testing::PulseDaemon::stop(keep_alive);
    state.counters["frame_ms"] = units * 2.5;
    state.counters["longest_ms"] = longest * 1000;
}
BENCHMARK(BM_ClickToDatagram)
    ->ArgsProduct({{1}, {2}})
    ->Args({0, 4})
    ->Args({0, 8})
    ->ArgNames({"pcm", "units"})
    ->UseManualTime()
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);

}  // namespace
