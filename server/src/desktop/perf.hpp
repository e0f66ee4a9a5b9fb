// The PC performance figures the phone can ask for.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace torvi::perf {

inline constexpr std::uint8_t gpu_unknown = 255;

struct Sample {
    std::uint8_t cpu_percent = 0;
    std::uint8_t memory_percent = 0;  // at most 100
    std::uint8_t gpu_percent = gpu_unknown;
    std::uint32_t memory_total_mib = 0;
    bool operator==(const Sample&) const = default;
};

class Sampler {
public:
    virtual ~Sampler() = default;
    // The phone asked for figures now; sampling starts with the first request.
    virtual void touch_request() = 0;
    // None when the newest sample is older than 10 s.
    virtual std::optional<Sample> latest_sample() = 0;
};

// Where the figures are read; tests point these at fixture trees.
struct Sources {
    std::filesystem::path proc = "/proc";
    std::filesystem::path sys = "/sys";
    // Runs before each reading, where a test has a source fail.
    std::function<void()> before_reading;
};

struct Timings {
    std::chrono::milliseconds period{2000};
    std::chrono::milliseconds prime{700};        // between the baseline and the first sample
    std::chrono::milliseconds request_life{10000};
    std::chrono::milliseconds sample_life{10000};
};

// The processor baseline between two samples; total 0 means none yet.
struct Baseline {
    std::uint64_t idle = 0;
    std::uint64_t total = 0;
};

// One reading; the processor share is measured against the baseline, which
// then moves on.
Sample sample(Baseline& baseline, const Sources& sources);

// Samples on the thread perf_thread_name, started by the first request.
inline constexpr std::string_view perf_thread_name = "torvi-perf";
std::shared_ptr<Sampler> make_sampler(Sources sources = {}, Timings timings = {});

// The process's one sampler.
std::shared_ptr<Sampler> default_sampler();

}  // namespace torvi::perf
