#include "update/phone_app.hpp"

#include "base/utf8.hpp"
#include "base/worker.hpp"
#include "link/transfer.hpp"
#include "platform/dirlist.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"

#include <algorithm>
#include <limits>

namespace fs = std::filesystem;

namespace torvi::update {
namespace {

bool is_package_name(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    const auto ext = name.substr(dot + 1);
    return utf8::valid(ext) && utf8::ascii_iequal(ext, "apk");
}

bool preferred(std::string_view name) {
    return utf8::valid(name) && name.size() >= 5 && utf8::ascii_iequal(name.substr(0, 5), "torvi");
}

std::optional<std::uint32_t> code_word(std::string_view w) {
    if (!w.empty() && w.front() == '+') w.remove_prefix(1);
    if (w.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (const char c : w) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
        if (n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(n);
}

// The next run of non-white-space characters from `i`; empty at the end.
std::string_view next_word(std::string_view s, std::size_t& i) {
    auto white_at = [&](std::size_t at, std::size_t& len) {
        char32_t cp = 0;
        len = utf8::decode(s, at, cp);
        if (len == 0) len = 1;
        return utf8::is_white_space(cp);
    };
    std::size_t len = 0;
    while (i < s.size() && white_at(i, len)) i += len;
    const std::size_t start = i;
    while (i < s.size() && !white_at(i, len)) i += len;
    return s.substr(start, i - start);
}

std::optional<std::string> read_text(const fs::path& path) {
    auto f = platform::File::open_read_regular(path);
    if (!f) return std::nullopt;
    std::string text;
    std::array<std::uint8_t, 4096> buf{};
    for (;;) {
        auto n = f->read_some(buf);
        if (!n) return std::nullopt;
        if (*n == 0) break;
        text.append(reinterpret_cast<const char*>(buf.data()), *n);
    }
    if (!utf8::valid(text)) return std::nullopt;
    return text;
}

}  // namespace

std::vector<fs::path> program_folders() {
    std::vector<fs::path> out;
    const auto dir = platform::exe_dir();
    if (!dir) return out;
    out.push_back(*dir);
    const fs::path data = (dir->parent_path() / "share" / "torvi-server").lexically_normal();
    if (data != dir->lexically_normal()) out.push_back(data);
    return out;
}

std::optional<PackageFile> best_package_file(const std::vector<fs::path>& folders) {
    std::optional<PackageFile> best;
    bool best_preferred = false;
    for (const auto& folder : folders) {
        if (folder.empty()) continue;
        auto listing = platform::DirListing::open(folder);
        if (!listing) continue;
        while (auto e = platform::read_dir_step(*listing)) {
            const std::string name = e->path.filename().native();
            if (!is_package_name(name)) continue;
            const bool pref = preferred(name);
            if (best && (pref < best_preferred || (pref == best_preferred && e->last_write_ns <= best->modified_ns)))
                continue;
            best = PackageFile{e->path, e->last_write_ns, e->size};
            best_preferred = pref;
        }
    }
    return best;
}

std::optional<std::pair<std::string, std::uint32_t>> parse_version_file(std::string_view text) {
    std::size_t i = 0;
    const auto name = next_word(text, i);
    const auto code = next_word(text, i);
    if (name.empty() || code.empty()) return std::nullopt;
    const auto value = code_word(code);
    if (!value) return std::nullopt;
    return std::pair{std::string(name), *value};
}

std::optional<PhoneAppPackage> read_package(const PackageFile& file) {
    if (file.size == 0 || file.size > max_package_size) return std::nullopt;
    auto f = platform::File::open_read_regular(file.path);
    if (!f) return std::nullopt;
    // Replaced since the listing: the next scan sees the new file.
    const auto info = f->info();
    if (!info || info->size != file.size || info->modified_ns != file.modified_ns) return std::nullopt;
    transfer::Sha256 sha;
    std::vector<std::uint8_t> buf(hash_block);
    std::uint64_t total = 0;
    for (;;) {
        auto n = f->read_some(buf);
        if (!n) return std::nullopt;
        if (*n == 0) break;
        sha.update(std::span(buf.data(), *n));
        total += *n;
    }
    // Cut or grown while read: the digest would not describe the announced size.
    if (total != file.size) return std::nullopt;

    PhoneAppPackage p;
    p.sha256 = sha.finish();
    p.size = static_cast<std::uint32_t>(file.size);
    fs::path own = file.path;
    own.replace_extension(".version");
    for (const auto& v : {own, file.path.parent_path() / "Torvi-android.version"}) {
        const auto text = read_text(v);
        if (!text) continue;
        if (auto nc = parse_version_file(*text)) {
            p.version_name = std::move(nc->first);
            p.version_code = nc->second;
            break;
        }
    }
    return p;
}

PhoneAppScanner::PhoneAppScanner(std::vector<fs::path> folders, Reader read)
    : folders_(std::move(folders)), read_(std::move(read)) {
    auto [tx, rx] = chan::unbounded<Result>();
    results_tx_ = std::move(tx);
    results_ = std::move(rx);
}

void PhoneAppScanner::set_offer(std::optional<PhoneAppPackage> p, std::optional<PackageFile> f) {
    offer_ = std::move(p);
    offered_ = offer_ ? std::move(f) : std::nullopt;
}

void PhoneAppScanner::scan() {
    wanted_ = best_package_file(folders_);
    if (!wanted_) return set_offer(std::nullopt, std::nullopt);
    if (cached_ && cached_->file == *wanted_) return set_offer(cached_->package, *wanted_);
    set_offer(std::nullopt, std::nullopt);
    if (wanted_->size == 0 || wanted_->size > max_package_size) return;
    if (!hashing_) start_hash(*wanted_);
}

void PhoneAppScanner::start_hash(const PackageFile& f) {
    hashing_ = f;
    ++hashes_started_;
    if (!jobs_) {
        auto [tx, rx] = chan::unbounded<PackageFile>();
        auto out = results_tx_;
        const bool started = worker::spawn_drain<PackageFile>(
            std::string(hash_thread_name), std::move(rx), [out, read = read_](PackageFile& job) {
                std::optional<PhoneAppPackage> package;
                try {
                    package = read(job);
                } catch (...) {
                    // Answered all the same, so that the next scan hashes it again.
                    (void)out.send(Result{job, std::nullopt});
                    throw;
                }
                (void)out.send(Result{job, std::move(package)});
            });
        if (started) jobs_ = std::move(tx);
    }
    // Without the worker the core hashes the file itself rather than never offering it.
    if (!jobs_ || !jobs_.send(f)) (void)results_tx_.send(Result{f, read_package(f)});
}

bool PhoneAppScanner::take_result() {
    bool changed = false;
    while (auto r = results_.try_recv()) {
        hashing_.reset();
        if (!wanted_ || r->file != *wanted_) {
            // The package changed while the old one was hashed.
            const bool known = wanted_ && cached_ && cached_->file == *wanted_;
            if (wanted_ && !known && wanted_->size > 0 && wanted_->size <= max_package_size) start_hash(*wanted_);
            continue;
        }
        if (r->package) cached_ = CachedPhoneApp{r->file, *r->package};
        const auto before = std::pair{offer_, offered_};
        set_offer(r->package, r->file);
        changed = changed || before != std::pair{offer_, offered_};
    }
    return changed;
}

}  // namespace torvi::update
