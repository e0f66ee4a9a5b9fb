// The mirror's picture from decoded I420 to the window's BGRA buffer, for a
// 1080 × 2340 phone screen, over 1 to 4 threads. "frame_share_60fps" is the
// time per picture over the 16.7 ms of one frame at 60 fps; "reallocs" counts
// the times the buffer moved.
#include "video/mirror.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <vector>

namespace {

constexpr int width = 1080, height = 2340;

struct Planes {
    std::vector<std::uint8_t> y, u, v;
    Planes() {
        std::mt19937 rng(7);
        auto fill = [&](std::vector<std::uint8_t>& p, std::size_t n) {
            p.resize(n);
            for (auto& b : p) b = static_cast<std::uint8_t>(rng());
        };
        fill(y, static_cast<std::size_t>(width) * height);
        fill(u, static_cast<std::size_t>(width / 2) * (height / 2));
        fill(v, static_cast<std::size_t>(width / 2) * (height / 2));
    }
};

void BM_MirrorBgra(benchmark::State& state) {
    static const Planes planes;
    const torvi::video::Picture pic{width, height, planes.y.data(), planes.u.data(), planes.v.data(), width, width / 2};
    const auto workers = static_cast<unsigned>(state.range(0));
    torvi::protocol::Bytes buffer;
    torvi::mirror::convert_banded(pic, buffer, workers);
    const auto* data = buffer.data();
    std::int64_t reallocs = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        torvi::mirror::convert_banded(pic, buffer, workers);
        benchmark::DoNotOptimize(buffer.data());
        if (buffer.data() != data) ++reallocs, data = buffer.data();
    }
    state.counters["reallocs"] = static_cast<double>(reallocs);
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    state.counters["frame_share_60fps"] = spent.count() / static_cast<double>(state.iterations()) / (1.0 / 60);
}
BENCHMARK(BM_MirrorBgra)->DenseRange(1, 4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
