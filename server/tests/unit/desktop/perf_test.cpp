#include "desktop/perf.hpp"

#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace fs = std::filesystem;
namespace perf = torvi::perf;
using torvi::test::write_file;
using namespace std::chrono_literals;

namespace {

class PerfFixture : public ::testing::Test {
protected:
    void SetUp() override {
        src.proc = home.root() / "proc";
        src.sys = home.root() / "sys";
        fs::create_directories(src.proc);
        // 16 GiB, a quarter of it available.
        write_file(src.proc / "meminfo", "MemTotal:       16777216 kB\nMemFree:  1 kB\nMemAvailable:    4194304 kB\n");
    }
    void stat(const std::string& cpu_line) { write_file(src.proc / "stat", cpu_line + "\ncpu0 1 2 3 4 5 6 7 8 0 0\n"); }
    void gpu(const std::string& card, const std::string& value) {
        fs::create_directories(src.sys / "class/drm" / card / "device");
        write_file(src.sys / "class/drm" / card / "device/gpu_busy_percent", value);
    }

    torvi::test::TempHome home;
    perf::Sources src;
};

}  // namespace

TEST_F(PerfFixture, ProcessorShareFromTwoReadings) {
    struct Case {
        const char* what;
        const char* first;
        const char* second;
        std::uint8_t want;
    };
    const Case cases[] = {
        // idle + iowait 800 of 1000, then 950 of 1350: 200 busy of 350.
        {"busy share", "cpu  100 0 100 700 100 0 0 0 0 0", "cpu  250 0 150 800 150 0 0 0 0 0", 57},
        {"nothing moved", "cpu  100 0 100 700 100 0 0 0 0 0", "cpu  100 0 100 700 100 0 0 0 0 0", 0},
        {"all busy", "cpu  100 0 100 700 100 0 0 0 0 0", "cpu  300 0 100 700 100 0 0 0 0 0", 100},
        {"idle grew more than the total", "cpu  100 0 100 700 100 0 0 0 0 0", "cpu  50 0 50 900 100 0 0 0 0 0", 0},
        {"counters went back", "cpu  100 0 100 700 100 0 0 0 0 0", "cpu  10 0 10 70 10 0 0 0 0 0", 0},
    };
    for (const auto& c : cases) {
        perf::Baseline b;
        stat(c.first);
        EXPECT_EQ(perf::sample(b, src).cpu_percent, 0) << c.what << ": no baseline yet";
        EXPECT_NE(b.total, 0u) << c.what;
        stat(c.second);
        EXPECT_EQ(perf::sample(b, src).cpu_percent, c.want) << c.what;
    }
}

TEST_F(PerfFixture, MemoryAndGraphicsFigures) {
    stat("cpu  1 0 1 1 0 0 0 0 0 0");
    perf::Baseline b;
    auto s = perf::sample(b, src);
    EXPECT_EQ(s.memory_percent, 75);
    EXPECT_EQ(s.memory_total_mib, 16384u);
    EXPECT_EQ(s.gpu_percent, perf::gpu_unknown) << "no card reports a figure";

    gpu("card0", "37\n");
    gpu("card1", "80\n");
    gpu("card0-DP-1", "99\n");  // a connector, not a card
    EXPECT_EQ(perf::sample(b, src).gpu_percent, 80);

    // Unreadable files leave the fields at 0 (and the graphics figure unknown).
    fs::remove_all(src.proc);
    fs::remove_all(src.sys);
    s = perf::sample(b, src);
    EXPECT_EQ(s, (perf::Sample{0, 0, perf::gpu_unknown, 0}));
}

TEST_F(PerfFixture, SamplesFlowWhileAskedAndStopAfterwards) {
    stat("cpu  100 0 100 700 100 0 0 0 0 0");
    gpu("card0", "12");
    auto sampler = perf::make_sampler(src, {.period = 20ms, .prime = 10ms, .request_life = 300ms, .sample_life = 400ms});
    EXPECT_FALSE(sampler->latest_sample()) << "nothing before the first request";

    sampler->touch_request();
    std::optional<perf::Sample> got;
    for (int i = 0; i < 500 && !got; ++i) {
        std::this_thread::sleep_for(10ms);
        got = sampler->latest_sample();
    }
    ASSERT_TRUE(got);
    EXPECT_EQ(got->gpu_percent, 12);
    EXPECT_EQ(got->memory_total_mib, 16384u);

    // No more requests: the newest sample ages out.
    bool gone = false;
    for (int i = 0; i < 500 && !gone; ++i) {
        std::this_thread::sleep_for(10ms);
        gone = !sampler->latest_sample();
    }
    EXPECT_TRUE(gone);

    // A new request starts sampling again.
    sampler->touch_request();
    got.reset();
    for (int i = 0; i < 500 && !got; ++i) {
        std::this_thread::sleep_for(10ms);
        got = sampler->latest_sample();
    }
    EXPECT_TRUE(got);
}
