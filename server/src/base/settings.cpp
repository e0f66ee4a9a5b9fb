#include "base/settings.hpp"

#include "base/filewriter.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <utility>

namespace fs = std::filesystem;

namespace torvi::settings {
namespace {

struct BoolKey {
    std::string_view key;
    bool Settings::*field;
};

// File order of the boolean lines: the window's kept switches in their rows'
// order, then the others; recv_dir and lang follow them.
constexpr BoolKey bool_keys[] = {
#define TORVI_SETTINGS_KEY(N, key, start) {#key, &Settings::key},
    TORVI_WINDOW_SWITCHES(TORVI_SETTINGS_KEY)
#undef TORVI_SETTINGS_KEY
    {"pc_lowlat", &Settings::pc_lowlat},
};

std::mutex cache_mutex;
std::optional<Settings> cache;
std::function<void()> after_load;  // under cache_mutex

bool save_posted = false;  // a save waits on the writer thread, under cache_mutex

std::optional<KeptAside> kept;  // under cache_mutex

// Under cache_mutex: whether the last save failed, and a failure the window
// has not taken yet; `unsaid` lets the core's turn look without the mutex.
bool save_failing = false;
std::optional<std::string> failure_to_say;
std::atomic<bool> unsaid{false};
std::shared_ptr<chan::Bell> failure_bell;

// Reads `bytes` into `s` by the reading rules; how many lines held a known key.
std::size_t parse_counting(std::string_view bytes, Settings& s);

// The file's bytes; none when there is none. A file that is there and
// cannot be read (a folder, a link, a FIFO, no permission, an I/O error)
// gives the reason in `why`. Never blocks: a FIFO is refused at the open.
std::optional<std::string> read_file(const fs::path& p, std::string& why) {
    const auto kind = platform::file_kind(p, &why);
    if (kind == platform::FileKind::Missing) {
        why.clear();
        return std::nullopt;
    }
    if (kind != platform::FileKind::Regular) {
        why = kind == platform::FileKind::Folder ? "é uma pasta"
              : kind == platform::FileKind::Link ? "é um link"
                                                 : "não é um arquivo comum";
        return std::nullopt;
    }
    auto file = platform::File::open_read_regular(p);
    if (!file) {
        why = file.error();
        return std::nullopt;
    }
    std::string bytes;
    std::uint8_t buf[4096];
    for (;;) {
        auto n = file->read_some(buf);
        if (!n) {
            why = n.error();
            return std::nullopt;
        }
        if (*n == 0) break;
        bytes.append(reinterpret_cast<const char*>(buf), *n);
    }
    return bytes;
}

// A file that cannot be read or decoded is kept aside, so that the next save
// does not replace it unseen; the run goes on with the defaults.
Settings read_settings() {
    auto p = path();
    if (!p) return {};
    std::string why;
    auto bytes = read_file(*p, why);
    Settings read;
    if (bytes && (!utf8::valid(*bytes) || bytes->find('\0') != std::string::npos))
        why = "não é texto UTF-8";
    else if (bytes && parse_counting(*bytes, read) == 0 && !bytes->empty())
        why = "nenhuma configuração conhecida";  // not ours, or cut: the first save would replace it
    if (why.empty()) return read;
    kept = KeptAside{why, platform::move_aside(*p)};
    return {};
}

void ensure_loaded_locked() {
    if (!cache) cache = read_settings();
}

// The temporary file's name: settings.tmp, or the next of a few others where
// a folder takes it (anything else there is replaced by the write itself).
fs::path temp_for(const fs::path& file) {
    fs::path tmp = file;
    tmp.replace_extension("tmp");
    const fs::path first = tmp;
    for (int i = 1; i <= 3 && platform::file_kind(tmp) == platform::FileKind::Folder; ++i)
        tmp = first.string() + "." + std::to_string(i);
    return tmp;
}

// On the writer thread, so the newest record is the one written.
std::expected<void, std::string> write_file(const Settings& s) {
    auto p = path();
    if (!p) return std::unexpected(std::string("pasta de configurações desconhecida"));
    platform::create_folders(p->parent_path());
    const std::string text = to_text(s);
    return platform::write_file_atomic(*p, temp_for(*p),
                                       {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, 0666);
}

// A failed save is logged once until a save succeeds again, and kept for the
// window; the next change writes the whole record again.
void note_outcome(const std::expected<void, std::string>& written) {
    std::shared_ptr<chan::Bell> bell;
    bool was_failing = false;
    {
        std::lock_guard lock(cache_mutex);
        was_failing = std::exchange(save_failing, !written);
        if (!written && !was_failing) {
            failure_to_say = written.error();
            unsaid = true;
            bell = failure_bell;
        }
    }
    if (!written && !was_failing)
        log::append("[CONFIG] settings.txt não gravado (" + written.error() +
                    "); as mudanças valem até o fim desta execução e a próxima tenta de novo");
    else if (written && was_failing)
        log::append("[CONFIG] settings.txt gravado de novo");
    if (bell) bell->ring();
}

// A line break inside a value would start a line of its own on the next read
// (a folder name could then switch settings); such a value is written empty.
std::string_view one_line(std::string_view v) {
    return v.find_first_of("\r\n") == std::string_view::npos ? v : std::string_view{};
}

void set_bool(bool Settings::*field, bool v) {
    update([&](Settings& s) { s.*field = v; });
}

}  // namespace

std::optional<fs::path> path() {
    auto base = platform::known_folder(platform::KnownFolder::RoamingAppData);
    if (!base) return std::nullopt;
    return *base / "Torvi" / "settings.txt";
}

std::string to_text(const Settings& s) {
    std::string out;
    for (const auto& [key, field] : bool_keys) {
        out += key;
        out += (s.*field) ? "=1\n" : "=0\n";
    }
    const std::string dir = s.recv_dir ? utf8::sanitize(s.recv_dir->native()) : std::string{};
    out += "recv_dir=";
    out += one_line(dir);
    out += "\nlang=";
    out += one_line(s.lang);
    out += '\n';
    // Only where the desktop gave one: most never do.
    if (!s.remote_desktop_token.empty()) {
        out += "remote_desktop_token=";
        out += one_line(s.remote_desktop_token);
        out += '\n';
    }
    return out;
}

Settings parse(std::string_view bytes) {
    Settings s;
    (void)parse_counting(bytes, s);
    return s;
}

namespace {

std::size_t parse_counting(std::string_view bytes, Settings& s) {
    std::size_t known_keys = 0;
    if (!utf8::valid(bytes)) return 0;
    while (!bytes.empty()) {
        std::string_view line;
        if (const auto lf = bytes.find('\n'); lf != std::string_view::npos) {
            line = bytes.substr(0, lf);
            bytes.remove_prefix(lf + 1);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        } else {
            line = bytes;
            bytes = {};
        }
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = utf8::trim(line.substr(0, eq));
        const std::string_view value = utf8::trim(line.substr(eq + 1));
        bool known = false;
        for (const auto& [name, field] : bool_keys) {
            if (key == name) {
                s.*field = value == "1";
                known = true;
                break;
            }
        }
        if (known) {
            ++known_keys;
            continue;
        }
        if (key == "lang") {
            ++known_keys;
            if (value == "pt" || value == "en" || value == "es" || value == "fr") s.lang = std::string(value);
        } else if (key == "recv_dir") {
            ++known_keys;
            if (!value.empty()) s.recv_dir = fs::path(std::string(value));
        } else if (key == "remote_desktop_token") {
            ++known_keys;
            s.remote_desktop_token = std::string(value);
        }
    }
    return known_keys;
}

// The cached record as it is when the writer gets to it: of saves handed
// over one after the other, the last one's record is what the file keeps.
void save_latest() {
    Settings copy;
    {
        std::lock_guard lock(cache_mutex);
        save_posted = false;
        if (!cache) return;
        copy = *cache;
    }
    note_outcome(write_file(copy));
}

}  // namespace

Settings load() {
    Settings copy;
    std::function<void()> hook;
    {
        std::lock_guard lock(cache_mutex);
        ensure_loaded_locked();
        copy = *cache;
        hook = after_load;
    }
    if (hook) hook();
    return copy;
}

void save(const Settings& s) {
    // Through the cache, so a later update cannot bring back an older record.
    update([&](Settings& cached) { cached = s; });
}

void update(const std::function<void(Settings&)>& change) {
    bool post = false;
    {
        std::lock_guard lock(cache_mutex);
        ensure_loaded_locked();
        change(*cache);
        post = !std::exchange(save_posted, true);
    }
    // One save waiting is enough: it writes the record as it is by then.
    if (post) filewriter::post(save_latest);
}

#define TORVI_SETTINGS_SETTER(N, key, start) \
    void set_##key(bool v) { set_bool(&Settings::key, v); }
TORVI_WINDOW_SWITCHES(TORVI_SETTINGS_SETTER)
#undef TORVI_SETTINGS_SETTER
void reset_recv_dir() {
    update([](Settings& s) { s.recv_dir.reset(); });
}
void set_remote_desktop_token(const std::string& token) {
    update([&](Settings& s) { s.remote_desktop_token = token; });
}

std::optional<std::string> take_save_failure() {
    if (!unsaid.load()) return std::nullopt;
    std::lock_guard lock(cache_mutex);
    unsaid = false;
    return std::exchange(failure_to_say, std::nullopt);
}

void ring_on_save_failure(std::shared_ptr<chan::Bell> bell) {
    std::lock_guard lock(cache_mutex);
    failure_bell = std::move(bell);
}

std::optional<KeptAside> kept_aside() {
    std::lock_guard lock(cache_mutex);
    return kept;
}

namespace detail {
void reset_cache() {
    (void)filewriter::flush();
    std::lock_guard lock(cache_mutex);
    cache.reset();
    kept.reset();
    save_failing = false;
    failure_to_say.reset();
    unsaid = false;
}
void set_after_load(std::function<void()> hook) {
    std::lock_guard lock(cache_mutex);
    after_load = std::move(hook);
}
}  // namespace detail

}  // namespace torvi::settings
