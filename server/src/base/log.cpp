#include "base/log.hpp"

#include "base/filewriter.hpp"
#include "base/i18n.hpp"
#include "base/utf8.hpp"
#include "platform/dirlist.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string_view>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace torvi::log {
namespace {

// The file side, touched by the writer thread (and by open and reset).
struct FileState {
    platform::File file;
    std::optional<fs::path> path;
    std::uint64_t written = 0;
};

// Past this many bytes waiting for a disk that does not keep up, lines are
// counted instead of kept: the log rotates at a mebibyte anyway.
constexpr std::size_t pending_limit = 1'048'576;

std::mutex file_mutex;
FileState state;  // under file_mutex

std::mutex log_mutex;
std::deque<std::string> ring;  // oldest first, under log_mutex
bool file_open = false;        // under log_mutex
std::vector<std::string> pending;  // under log_mutex, not yet handed to the file
std::size_t pending_bytes = 0;     // under log_mutex
std::uint64_t dropped = 0;         // under log_mutex
bool drain_posted = false;         // under log_mutex
std::optional<std::string> open_failure;  // under log_mutex
std::atomic<std::uint32_t> captures{0};

platform::File open_append(const fs::path& p) { return platform::File::open_append(p).value_or(platform::File{}); }

// Line and LF go out in one write, so a reader never sees half a line.
void write_line(platform::File& file, const std::string& line, std::uint64_t& written) {
    std::string buf;
    buf.reserve(line.size() + 1);
    buf += line;
    buf += '\n';
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(buf.data());
    if (file.write_all({bytes, buf.size()})) written += buf.size();
}

// With file_mutex held.
void rotate_locked() {
    state.file.close();
    fs::path old = *state.path;
    old += ".old";
    std::error_code ec;
    fs::rename(*state.path, old, ec);
    state.file = open_append(*state.path);
    state.written = 0;
}

// On the writer thread: what was appended since the last drain, in order.
void drain() {
    std::vector<std::string> lines;
    std::uint64_t lost = 0;
    {
        std::lock_guard lock(log_mutex);
        lines.swap(pending);
        pending_bytes = 0;
        lost = std::exchange(dropped, 0);
        drain_posted = false;
    }
    if (lost > 0)
        lines.insert(lines.begin(), utc_timestamp() + " [LOG] " + std::to_string(lost) +
                                        " linhas não gravadas: o disco não acompanhou");
    std::lock_guard lock(file_mutex);
    for (const auto& line : lines) {
        if (state.written > rotate_after && state.path) rotate_locked();
        if (state.file) write_line(state.file, line, state.written);
    }
}

bool is_json_name(const fs::path& p) {
    const std::string name = p.filename().string();
    const auto dot = name.rfind('.');
    return dot != std::string::npos && dot != 0 && name.compare(dot + 1, std::string::npos, "json") == 0;
}

// The system's reason in the catalogue's words, so that the notice reads in
// one language; a reason not listed stays as the system gives it.
std::string reason_of(const std::string& system_text) {
    struct Reason {
        int code;
        std::string_view text;
    };
    static constexpr Reason reasons[] = {
        {EISDIR, i18n::tr_noop("é uma pasta")},
        {ELOOP, i18n::tr_noop("é um link simbólico")},  // never followed
        {ENXIO, i18n::tr_noop("não é um arquivo comum")},  // a FIFO no one reads
        {EINVAL, i18n::tr_noop("não é um arquivo comum")},
        {EACCES, i18n::tr_noop("permissão negada")},
        {EPERM, i18n::tr_noop("permissão negada")},
        {ENOENT, i18n::tr_noop("uma pasta do caminho não existe")},
        {ENOTDIR, i18n::tr_noop("uma parte do caminho não é uma pasta")},
        {ENOSPC, i18n::tr_noop("o disco está cheio")},
        {EDQUOT, i18n::tr_noop("a cota de disco acabou")},
        {EROFS, i18n::tr_noop("o disco é só de leitura")},
    };
    for (const auto& r : reasons)
        if (std::system_category().message(r.code) == system_text) return std::string(r.text);
    return system_text;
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
    // Never a FIFO, a folder or a link: the start must not block on it, and
    // a log that cannot be written is said, once, where the user sees it.
    auto opened = platform::File::open_append(*p);
    std::uint64_t size = 0;
    if (opened) {
        if (auto info = opened->info()) size = info->size;
    }
    std::optional<std::string> failure;
    if (!opened) {
        // Untranslated: the window shows it in its language of the moment.
        failure = i18n::fill(i18n::tr_noop("O registro {} não pôde ser aberto ({}); o programa segue sem ele."),
                             utf8::sanitize(p->native()), reason_of(opened.error()));
        std::fprintf(stderr, "torvi-server: %s\n", i18n::tr_formatted(*failure).c_str());
    }
    {
        std::lock_guard lock(file_mutex);
        state.path = std::move(p);
        state.file = opened ? std::move(*opened) : platform::File{};
        state.written = size;
    }
    std::lock_guard lock(log_mutex);
    open_failure = std::move(failure);
    file_open = opened.has_value();
}

std::optional<std::string> open_failure_text() {
    std::lock_guard lock(log_mutex);
    return open_failure;
}

void append(std::string_view message) {
    std::string line = utc_timestamp();
    line += ' ';
    line += message;
    bool post = false;
    {
        std::lock_guard lock(log_mutex);
        if (ring.size() >= ring_lines) ring.pop_front();
        ring.push_back(line);
        if (!file_open) return;
        if (pending_bytes + line.size() > pending_limit) {
            ++dropped;
            return;
        }
        pending_bytes += line.size();
        pending.push_back(std::move(line));
        post = !std::exchange(drain_posted, true);
    }
    if (post) filewriter::post_log(drain);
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
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return format_utc(std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

std::vector<std::string> recent_lines() {
    std::lock_guard lock(log_mutex);
    return {ring.begin(), ring.end()};
}

std::optional<fs::path> captures_dir() {
    auto p = file_path();
    if (!p) return std::nullopt;
    return p->parent_path() / "registros";
}

void prune_captures(const fs::path& dir) {
    std::vector<platform::FileEntry> files;
    if (auto listing = platform::DirListing::open(dir)) {
        while (auto e = platform::read_dir_step(*listing)) files.push_back(std::move(*e));
    }
    std::stable_sort(files.begin(), files.end(),
                     [](const auto& a, const auto& b) { return a.last_write_ns > b.last_write_ns; });
    std::error_code ec;
    for (std::size_t i = kept_captures; i < files.size(); ++i) fs::remove(files[i].path, ec);
    if (files.size() > kept_captures) files.resize(kept_captures);
    const auto json = std::count_if(files.begin(), files.end(), [](const auto& f) { return is_json_name(f.path); });
    captures.store(static_cast<std::uint32_t>(json));
}

std::uint32_t capture_count() { return captures.load(); }

namespace detail {
void reset() {
    (void)filewriter::flush();
    {
        std::lock_guard lock(file_mutex);
        state = FileState{};
    }
    std::lock_guard lock(log_mutex);
    ring.clear();
    file_open = false;
    pending.clear();
    pending_bytes = 0;
    dropped = 0;
    open_failure.reset();
    captures.store(0);
}
}  // namespace detail

}  // namespace torvi::log
