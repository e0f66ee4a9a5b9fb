// The phone's video path at 1080p30: fragments → access unit → decoded →
// the camera's BGR picture, per frame (median, 99th percentile, share of one
// core at 30 frames a second, allocations), and the MP4 writer beside plain
// sequential writes of the same bytes, and what opening its file costs.
#include "platform/camera.hpp"
#include "platform/files.hpp"
#include "support/h264_stream.hpp"
#include "video/mp4.hpp"
#include "video/rec.hpp"
#include "video/video.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <new>
#include <optional>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
namespace video = torvi::video;
namespace mp4 = torvi::mp4;
namespace rec = torvi::rec;
namespace test = torvi::test;
using video::Bytes;

// Every operator new of the process is counted; a "pixel" allocation is one
// of at least a chroma plane of a 1080p picture.
namespace {
std::atomic<std::uint64_t> g_allocs{0};
std::atomic<std::uint64_t> g_pixel_allocs{0};
constexpr std::size_t pixel_alloc_size = 960 * 540;
}  // namespace

// Not inlined: GCC would otherwise pair the inlined free() with operator new and warn.
[[gnu::noinline]] void* operator new(std::size_t n) {
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    if (n >= pixel_alloc_size) g_pixel_allocs.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr int width = 1920, height = 1080, frames_in_loop = 60;

// Encoded once: two seconds with a key frame each second, cut into datagrams.
struct Stream {
    std::vector<test::EncodedFrame> frames;
    std::vector<std::vector<Bytes>> datagrams;
    Stream() {
        const int keys[] = {30};
        frames = test::encode_stream(width, height, frames_in_loop, keys);
        for (std::size_t t = 0; t < frames.size(); ++t)
            datagrams.push_back(test::fragment(static_cast<std::uint32_t>(t), frames[t].au, frames[t].key));
    }
};

const Stream& stream() {
    static const Stream s;
    return s;
}

double cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void BM_FragmentsToCameraPicture(benchmark::State& state) {
    const Stream& s = stream();
    if (s.frames.size() != static_cast<std::size_t>(frames_in_loop)) {
        state.SkipWithError("OpenH264's encoder did not start");
        return;
    }
    auto dec = video::create_decoder();
    if (!dec) {
        state.SkipWithError(dec.error().c_str());
        return;
    }
    video::FragmentAssembler assembler;
    video::CameraPicture camera{width, height, Bytes(static_cast<std::size_t>(width) * height * 3)};
    video::ComposeMaps maps;
    std::vector<std::vector<Bytes>> wire = s.datagrams;  // ids rewritten as the loop goes round
    std::uint32_t id = 0;
    double compose_ms = 0;

    auto one_frame = [&]() -> bool {
        auto& frame = wire[id % frames_in_loop];
        std::optional<Bytes> unit;
        for (auto& d : frame) {
            for (int b = 0; b < 4; ++b) d[4 + b] = static_cast<std::uint8_t>(id >> (8 * b));
            if (auto u = video::add_datagram(assembler, d)) unit = std::move(u);
        }
        ++id;
        if (!unit) return false;
        auto pic = dec->decode(*unit);
        if (!pic || !pic->has_value()) return false;
        const auto c0 = std::chrono::steady_clock::now();
        video::compose_camera_picture(**pic, 0, false, camera, maps);
        compose_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - c0).count();
        benchmark::DoNotOptimize(camera.bgr.data());
        return true;
    };
    // Warm up: one full loop, so buffers and maps exist.
    for (int i = 0; i < frames_in_loop; ++i) one_frame();

    std::vector<double> ms;
    ms.reserve(1 << 16);
    std::uint64_t pictures = 0, frames = 0;
    const std::uint64_t allocs0 = g_allocs, pixel0 = g_pixel_allocs;
    const double cpu0 = cpu_seconds();
    compose_ms = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        pictures += one_frame() ? 1 : 0;
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        ++frames;
    }
    const double cpu = cpu_seconds() - cpu0;
    std::sort(ms.begin(), ms.end());
    auto pct = [&](double p) { return ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, static_cast<std::size_t>(p * ms.size()))]; };
    state.counters["median_ms"] = pct(0.5);
    state.counters["p99_ms"] = pct(0.99);
    state.counters["frame_time_ms"] = 1000.0 / 30;
    state.counters["core_share_at_30fps"] = frames ? cpu / static_cast<double>(frames) * 30 : 0;
    state.counters["allocs_per_frame"] = frames ? static_cast<double>(g_allocs - allocs0) / static_cast<double>(frames) : 0;
    state.counters["pixel_allocs_per_frame"] =
        frames ? static_cast<double>(g_pixel_allocs - pixel0) / static_cast<double>(frames) : 0;
    state.counters["pictures"] = static_cast<double>(pictures);
    state.counters["compose_mean_ms"] = frames ? compose_ms / static_cast<double>(frames) : 0;
}
BENCHMARK(BM_FragmentsToCameraPicture)->Unit(benchmark::kMillisecond)->Iterations(600);

// Composition into the camera's BGR picture, then the device's I420
// conversion of it: the two passes the webcam's one-pass I420 composition
// replaced (BM_WebcamI420 sets them side by side).
void BM_ComposeAndConvert1080p(benchmark::State& state) {
    const Stream& s = stream();
    auto dec = video::create_decoder();
    if (!dec || s.frames.empty()) {
        state.SkipWithError("no decoder or no stream");
        return;
    }
    std::optional<video::Picture> pic;
    for (const auto& f : s.frames)
        if (auto p = dec->decode(f.au); p && p->has_value()) {
            pic = **p;
            break;
        }
    if (!pic) {
        state.SkipWithError("no picture decoded");
        return;
    }
    video::CameraPicture camera{width, height, Bytes(static_cast<std::size_t>(width) * height * 3)};
    video::ComposeMaps maps;
    Bytes i420(torvi::platform::i420_size(width, height));
    double compose_ms = 0, convert_ms = 0;
    std::uint64_t frames = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        video::compose_camera_picture(*pic, 0, false, camera, maps);
        const auto t1 = std::chrono::steady_clock::now();
        torvi::platform::bgr_to_i420(camera.bgr, width, height, i420);
        const auto t2 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(i420.data());
        compose_ms += std::chrono::duration<double, std::milli>(t1 - t0).count();
        convert_ms += std::chrono::duration<double, std::milli>(t2 - t1).count();
        ++frames;
    }
    state.counters["compose_ms"] = frames ? compose_ms / static_cast<double>(frames) : 0;
    state.counters["convert_ms"] = frames ? convert_ms / static_cast<double>(frames) : 0;
    state.counters["frame_time_ms"] = 1000.0 / 30;
}
BENCHMARK(BM_ComposeAndConvert1080p)->Unit(benchmark::kMillisecond);

fs::path bench_dir() {
    fs::path d = fs::temp_directory_path() / ("torvi-video-bench-" + std::to_string(torvi::platform::process_id()));
    fs::create_directories(d);
    return d;
}

constexpr int loops = 10;  // 600 access units, about 20 s of video

// Beside each recording, its yardstick: the same bytes in one large write
// into one file, timed in the same iteration; "of_one_write" is the
// recording's time over it.
void BM_Mp4Writer(benchmark::State& state) {
    const Stream& s = stream();
    const fs::path dir = bench_dir();
    Bytes all;
    for (int l = 0; l < loops; ++l)
        for (const auto& f : s.frames) all.insert(all.end(), f.au.begin(), f.au.end());
    std::uint64_t bytes = 0;
    double writer_s = 0, one_write_s = 0, opening_s = 0, finishing_s = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        rec::Recording r;
        r.dir = dir;
        r.base_name = "bench";
        r.start = mp4::Clock::now();
        auto t = r.start;
        bool first = true;
        for (int l = 0; l < loops; ++l)
            for (const auto& f : s.frames) {
                const auto before = std::chrono::steady_clock::now();
                mp4::write_access_unit(r, f.au, width, height, t += std::chrono::milliseconds(33));
                if (std::exchange(first, false))
                    opening_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
                bytes += f.au.size();
            }
        const auto before_finish = std::chrono::steady_clock::now();
        mp4::finish(r);
        const auto t_end = std::chrono::steady_clock::now();
        finishing_s += std::chrono::duration<double>(t_end - before_finish).count();
        writer_s += std::chrono::duration<double>(t_end - t0).count();
        if (r.error || r.files.size() != 1) state.SkipWithError("the recording failed");
        for (const auto& f : r.files) fs::remove(f);

        state.PauseTiming();
        const auto t1 = std::chrono::steady_clock::now();
        if (auto file = torvi::platform::File::create_truncate(dir / "one.bin"); file && file->write_all(all))
            file->close();
        else
            state.SkipWithError("the one large write failed");
        one_write_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
        fs::remove(dir / "one.bin");
        state.ResumeTiming();
    }
    fs::remove_all(dir);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    const double n = static_cast<double>(state.iterations());
    state.counters["one_write_ms"] = one_write_s / n * 1000;
    state.counters["of_one_write"] = one_write_s > 0 ? writer_s / one_write_s : 0;
    // The first picture opens the file; the pictures after it are the steady cost.
    state.counters["first_picture_ms"] = opening_s / n * 1000;
    state.counters["later_picture_us"] = (writer_s - opening_s - finishing_s) / n / (loops * s.frames.size() - 1) * 1e6;
    state.counters["finish_ms"] = finishing_s / n * 1000;
}
// Ten runs: the median and spread of "of_one_write" resolve a 10 % difference.
BENCHMARK(BM_Mp4Writer)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);

// A recording's file opened with its journal: both heads on the disk before
// the first picture is written. Once a file, on the thread that records;
// BM_Mp4Writer is the cost per picture.
void BM_Mp4WriterOpen(benchmark::State& state) {
    const fs::path dir = bench_dir();
    const Bytes sps = {0x67, 0x42, 0xC0, 0x28}, pps = {0x68, 0xCE, 0x3C, 0x80};
    for (auto _ : state) {
        auto w = mp4::create_writer(dir / "open.mp4", sps, pps, width, height, 0, dir / "journals");
        if (!w || w->journal_path.empty()) {
            state.SkipWithError("the file or its journal could not be opened");
            break;
        }
        state.PauseTiming();
        w->file.close();
        w->journal.close();
        fs::remove(w->path);
        fs::remove(w->journal_path);
        state.ResumeTiming();
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_Mp4WriterOpen)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same access units, one plain write each, into one file.
void BM_PlainSequentialWrites(benchmark::State& state) {
    const Stream& s = stream();
    const fs::path dir = bench_dir();
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        auto file = torvi::platform::File::create_truncate(dir / "plain.bin");
        if (!file) {
            state.SkipWithError(file.error().c_str());
            break;
        }
        for (int l = 0; l < loops; ++l)
            for (const auto& f : s.frames) {
                if (!file->write_all(f.au)) state.SkipWithError("write failed");
                bytes += f.au.size();
            }
        file->close();
        fs::remove(dir / "plain.bin");
    }
    fs::remove_all(dir);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_PlainSequentialWrites)->Unit(benchmark::kMillisecond);

}  // namespace
