// What knowing whether a program has the webcam open costs while a phone is
// known and nobody opens the device, with 10,000 descriptors open in another
// process: one scan of every process's descriptors (what each check did, four
// times a second), against a second of the worker's checks driven by the
// device's open and close events (the process's CPU time, the watch's thread
// included). Either time over one second is the share of a core.
#include "platform/camera.hpp"
#include "video/webcam.hpp"

#include <benchmark/benchmark.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
namespace platform = torvi::platform;
namespace webcam = torvi::webcam;
using namespace std::chrono_literals;

namespace {

constexpr int held = 10'000;

// A child holding `held` descriptors open until it is killed.
class Holder {
public:
    Holder() {
        pid_ = ::fork();
        if (pid_ == 0) {
            rlimit r{held + 64, held + 64};
            (void)::setrlimit(RLIMIT_NOFILE, &r);
            const int base = ::open("/dev/null", O_RDONLY);
            for (int i = 0; i < held && base >= 0; ++i) (void)::dup(base);
            for (;;) ::pause();
        }
        const auto dir = fs::path("/proc") / std::to_string(pid_) / "fd";
        for (int i = 0; i < 500; ++i) {
            std::error_code ec;
            std::size_t n = 0;
            for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) ++n;
            if (n >= held) break;
            ::usleep(10'000);
        }
    }
    ~Holder() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

private:
    pid_t pid_ = -1;
};

const fs::path& device() {
    static const fs::path p = fs::temp_directory_path() / ("torvi-bench-video-" + std::to_string(::getpid()));
    static const bool made = (std::ofstream(p) << "x", true);
    (void)made;
    return p;
}

// A camera on a plain file that reports its opens and closes with the same
// watch the loopback device uses.
class WatchedFile final : public platform::VirtualCamera {
public:
    std::uint8_t registered() override { return 1; }
    bool create(std::uint32_t, std::uint32_t) override { return true; }
    void remove() override {}
    void send_i420(std::span<const std::uint8_t>) override {}
    bool in_use() override { return platform::device_held_by_others("/proc", device(), static_cast<int>(::getpid())); }
    void on_use_change(std::function<void()> changed) override {
        watch_ = std::make_unique<platform::OpenWatch>(std::move(changed));
        watching_ = watch_->follow(device());
    }
    bool use_change_events() const override { return watching_; }

private:
    std::unique_ptr<platform::OpenWatch> watch_;
    bool watching_ = false;
};

void BM_InUseScan(benchmark::State& state) {
    Holder holder;
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::device_held_by_others("/proc", device(), static_cast<int>(::getpid())));
}
BENCHMARK(BM_InUseScan)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// One iteration: one second of the worker's 250 ms checks with a phone known.
void BM_InUseEventsOneSecond(benchmark::State& state) {
    Holder holder;
    webcam::WebcamWorker::Options o;
    o.dll = {1, std::make_shared<WatchedFile>()};
    o.status = std::make_shared<webcam::WebcamStatus>();
    o.send = [](torvi::protocol::ByteView, const platform::SockAddr&) {};
    auto now = webcam::Clock::now();
    webcam::WebcamWorker w(std::move(o), now);
    webcam::WebcamCommand peer = webcam::msg::PeerAddress{platform::SockAddr::loopback(40000)};
    w.handle(peer, now);
    now += 300ms;
    w.tick(now);  // the first check looks once
    for (auto _ : state) {
        for (int i = 0; i < 4; ++i) {
            now += 250ms;
            w.tick(now);
        }
    }
}
BENCHMARK(BM_InUseEventsOneSecond)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

}  // namespace
