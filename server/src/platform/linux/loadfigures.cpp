#include "platform/loadfigures.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace torvi::platform {

std::optional<CpuTimes> cpu_times(const fs::path& proc) {
    std::ifstream in(proc / "stat");
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    std::istringstream fields(line);
    std::string label;
    fields >> label;
    if (label != "cpu") return std::nullopt;
    // user nice system idle iowait irq softirq steal; guest time is already in user.
    std::uint64_t v[8] = {};
    for (auto& x : v) {
        if (!(fields >> x)) return std::nullopt;
    }
    CpuTimes t;
    t.idle = v[3] + v[4];
    for (auto x : v) t.total += x;
    return t;
}

std::optional<MemoryFigures> memory_figures(const fs::path& proc) {
    std::ifstream in(proc / "meminfo");
    std::optional<std::uint64_t> total_kib, available_kib;
    std::string name;
    std::uint64_t kib = 0;
    std::string unit;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        if (!(f >> name >> kib)) continue;
        if (name == "MemTotal:") total_kib = kib;
        if (name == "MemAvailable:") available_kib = kib;
    }
    if (!total_kib || *total_kib == 0 || !available_kib) return std::nullopt;
    const std::uint64_t used = *total_kib - std::min(*available_kib, *total_kib);
    MemoryFigures m;
    m.load_percent = static_cast<std::uint8_t>(used * 100 / *total_kib);
    m.total_bytes = *total_kib * 1024;
    return m;
}

std::optional<std::uint8_t> gpu_busy_percent(const fs::path& sys) {
    std::error_code ec;
    std::optional<std::uint8_t> best;
    for (fs::directory_iterator it(sys / "class" / "drm", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // card0, card1 …; their connectors (card0-DP-1) have no busy figure.
        if (!name.starts_with("card") || name.find('-') != std::string::npos) continue;
        std::ifstream in(it->path() / "device" / "gpu_busy_percent");
        long v = 0;
        if (!(in >> v) || v < 0) continue;
        const auto p = static_cast<std::uint8_t>(std::min(v, 100L));
        best = best ? std::max(*best, p) : p;
    }
    return best;
}

}  // namespace torvi::platform
