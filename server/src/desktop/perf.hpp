// The PC performance figures the phone can ask for.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace torvi::perf {

struct Sample {
    std::uint8_t cpu_percent = 0;
    std::uint8_t memory_percent = 0;  // at most 100
    std::uint8_t gpu_percent = 0;
    std::uint32_t memory_total_mib = 0;
};

class Sampler {
public:
    virtual ~Sampler() = default;
    // The phone asked for figures now; sampling starts with the first request.
    virtual void touch_request() = 0;
    // None when the newest sample is older than 10 s.
    virtual std::optional<Sample> latest_sample() = 0;
};

// Until the sampler lands: remembers requests and has no samples.
std::shared_ptr<Sampler> default_sampler();

}  // namespace torvi::perf
