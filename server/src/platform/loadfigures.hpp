// The machine's processor, memory and graphics load as the kernel reports them.
// The roots can be moved so tests read fixture trees.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace torvi::platform {

// Cumulative processor time of all cores, in clock ticks; idle counts waiting for I/O.
struct CpuTimes {
    std::uint64_t idle = 0;
    std::uint64_t total = 0;
};

struct MemoryFigures {
    std::uint8_t load_percent = 0;  // share of memory in use, 0..100
    std::uint64_t total_bytes = 0;
};

std::optional<CpuTimes> cpu_times(const std::filesystem::path& proc = "/proc");
std::optional<MemoryFigures> memory_figures(const std::filesystem::path& proc = "/proc");
// The busiest graphics card's use; none when no driver reports one.
std::optional<std::uint8_t> gpu_busy_percent(const std::filesystem::path& sys = "/sys");

}  // namespace torvi::platform
