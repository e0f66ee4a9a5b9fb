#include "core/log.hpp"

#include "desktop/activity.hpp"
#include "platform/folders.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

namespace fs = std::filesystem;

namespace torvi::log {
namespace {

struct LogState {
    int fd = -1;
    std::optional<fs::path> path;
    std::uint64_t written = 0;
    std::deque<std::string> ring;  // oldest first
};

std::mutex log_mutex;
LogState state;
std::atomic<std::uint32_t> captures{0};

int open_append(const fs::path& p) {
    return ::open(p.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
}

// Line and LF go out in one write, so a reader never sees half a line.
bool write_line(int fd, const std::string& line, std::uint64_t& written) {
    std::string buf;
    buf.reserve(line.size() + 1);
    buf += line;
    buf += '\n';
    std::string_view rest = buf;
    while (!rest.empty()) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        written += static_cast<std::uint64_t>(n);
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// With log_mutex held.
void rotate_locked() {
    if (state.fd >= 0) ::close(state.fd);
    state.fd = -1;
    fs::path old = *state.path;
    old += ".old";
    ::rename(state.path->c_str(), old.c_str());
    state.fd = open_append(*state.path);
    state.written = 0;
}

bool is_json_name(const fs::path& p) {
    const std::string name = p.filename().string();
    const auto dot = name.rfind('.');
    return dot != std::string::npos && dot != 0 && name.compare(dot + 1, std::string::npos, "json") == 0;
}

}  // namespace

std::optional<fs::path> file_path() {
    auto base = platform::known_folder(platform::KnownFolder::LocalAppData);
    if (!base) return std::nullopt;
    return *base / "Torvi" / "torvi-server.log";
}

void open() {
    auto p = file_path();
    if (!p) return;
    platform::create_folders(p->parent_path(), 0700);
    const int fd = open_append(*p);
    std::uint64_t size = 0;
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0) size = static_cast<std::uint64_t>(st.st_size);
    std::lock_guard lock(log_mutex);
    if (state.fd >= 0) ::close(state.fd);
    state.path = std::move(p);
    state.fd = fd;
    state.written = size;
}

void append(std::string_view message) {
    std::string line = utc_timestamp();
    line += ' ';
    line += message;
    std::lock_guard lock(log_mutex);
    if (state.ring.size() >= ring_lines) state.ring.pop_front();
    state.ring.push_back(line);
    if (state.written > rotate_after && state.path) rotate_locked();
    if (state.fd >= 0) write_line(state.fd, line, state.written);
}

std::string format_utc(std::int64_t seconds) {
    using namespace std::chrono;
    // Keeps the four-digit year of the format.
    constexpr std::int64_t last = 253'402'300'799;  // 9999-12-31 23:59:59
    seconds = std::clamp<std::int64_t>(seconds, 0, last);
    const std::int64_t day = seconds / 86400;
    const std::int64_t tod = seconds % 86400;
    const year_month_day ymd{sys_days{days{day}}};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(tod / 3600), static_cast<int>(tod / 60 % 60), static_cast<int>(tod % 60));
    return buf;
}

std::string utc_timestamp() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return format_utc(static_cast<std::int64_t>(ts.tv_sec));
}

std::vector<std::string> recent_lines() {
    std::lock_guard lock(log_mutex);
    return {state.ring.begin(), state.ring.end()};
}

std::optional<fs::path> captures_dir() {
    auto p = file_path();
    if (!p) return std::nullopt;
    return p->parent_path() / "registros";
}

void prune_captures(const fs::path& dir) {
    std::vector<activity::FileEntry> files;
    if (auto listing = activity::DirListing::open(dir)) {
        while (auto e = activity::read_dir_step(*listing)) files.push_back(std::move(*e));
    }
    std::stable_sort(files.begin(), files.end(),
                     [](const auto& a, const auto& b) { return a.last_write_ns > b.last_write_ns; });
    for (std::size_t i = kept_captures; i < files.size(); ++i) ::unlink(files[i].path.c_str());
    if (files.size() > kept_captures) files.resize(kept_captures);
    const auto json = std::count_if(files.begin(), files.end(), [](const auto& f) { return is_json_name(f.path); });
    captures.store(static_cast<std::uint32_t>(json));
}

std::uint32_t capture_count() { return captures.load(); }

namespace detail {
void reset() {
    std::lock_guard lock(log_mutex);
    if (state.fd >= 0) ::close(state.fd);
    state = LogState{};
    captures.store(0);
}
}  // namespace detail

}  // namespace torvi::log
