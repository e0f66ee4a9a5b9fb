// The PC-sound pipeline: the cost of one capture callback, and the delay from
// a click written into the default sink to the datagram that carries it.
#include "audio/capture.hpp"
#include "audio/pipeline.hpp"

#include "../tests/unit/support/pulse_daemon.hpp"

#include <benchmark/benchmark.h>

#include <opus/opus.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <numbers>

namespace pl = torvi::pipeline;
namespace proto = torvi::protocol;
using torvi::platform::SampleFormat;
using torvi::platform::SockAddr;
using torvi::platform::UdpSocket;
using namespace std::chrono_literals;

namespace {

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
    for (auto _ : state) {
        pl::on_capture_data(**p, std::span(reinterpret_cast<const std::uint8_t*>(tone.data() + at), 441 * 2 * 4),
                            SampleFormat::F32);
        at = (at + 441 * 2) % tone.size();
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    state.counters["share_of_period"] = spent.count() / static_cast<double>(state.iterations()) / 0.010;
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
    for (auto _ : state) {
        const auto took = flowing ? one_click(3s) : std::nullopt;
        if (!took) {
            state.SkipWithError("the click never arrived");
            break;
        }
        longest = std::max(longest, *took);
        state.SetIterationTime(*took);
        drain_for(100ms);  // the click's tail and the codec's memory of it
    }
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
