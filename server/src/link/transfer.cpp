#include "link/transfer.hpp"

#include "base/i18n.hpp"
#include "base/worker.hpp"
#include "link/linkstr.hpp"
#include "platform/process.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace fs = std::filesystem;

namespace torvi::transfer {

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
    if (!ctx_ || EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) != 1) std::abort();
}

Sha256::~Sha256() {
    if (ctx_) EVP_MD_CTX_free(ctx_);
}

Sha256& Sha256::operator=(Sha256&& o) noexcept {
    if (this != &o) {
        if (ctx_) EVP_MD_CTX_free(ctx_);
        ctx_ = o.ctx_;
        o.ctx_ = nullptr;
    }
    return *this;
}

void Sha256::update(std::span<const std::uint8_t> data) {
    if (!data.empty()) EVP_DigestUpdate(ctx_, data.data(), data.size());
}

Digest Sha256::finish() {
    Digest d{};
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx_, d.data(), &n);
    return d;
}

ChunkSink::ChunkSink(platform::File file, Sha256 start, BeforeChunks before)
    : file_(std::move(file)), hash_(std::move(start)), before_(std::move(before)) {
    start_threads();
}

ChunkSink::ChunkSink(Sha256 start, BeforeChunks before)
    : hash_(std::move(start)), writes_(false), before_(std::move(before)) {
    start_threads();
}

void ChunkSink::start_threads() {
    try {
        // Run again after a failure, each goes on from the chunk it stopped at.
        if (writes_)
            writer_ = std::thread([this] {
                const std::string name(disk_thread_name);
                platform::set_thread_name(name);
                worker::guarded(name, [this] { write_loop(); }, [this](const std::string& why) { fail(why); });
            });
        hasher_ = std::thread([this] {
            const std::string name(hash_thread_name);
            platform::set_thread_name(name);
            worker::guarded(name, [this] { hash_loop(); }, [this](const std::string& why) { fail(why); });
        });
    } catch (const std::system_error&) {
        stop_threads();
        produced_.store(0);
        inline_ = true;
    }
}

void ChunkSink::stop_threads() {
    produced_.fetch_or(stop_bit, std::memory_order_release);
    produced_.notify_all();
    to_write_.store(next_ | stop_bit, std::memory_order_release);
    to_write_.notify_all();
    if (writer_.joinable()) writer_.join();
    if (hasher_.joinable()) hasher_.join();
}

ChunkSink::~ChunkSink() { stop_threads(); }

void ChunkSink::wait_until(std::atomic<std::uint32_t>& consumer, std::uint32_t target) {
    for (;;) {
        const std::uint32_t seen = consumer.load(std::memory_order_acquire);
        if (seen == target) return;
        consumer.wait(seen, std::memory_order_acquire);
    }
}

void ChunkSink::wait_for_room() {
    // The slot about to be filled is free once both consumers are past it.
    auto wait_past = [&](std::atomic<std::uint32_t>& consumer) {
        std::uint32_t seen = consumer.load(std::memory_order_acquire);
        if (((next_ - seen) & count_mask) < window) return;
        if (&consumer == &written_) hand_to_disk();
        while (!room_for_batch((next_ - seen) & count_mask)) {
            consumer.wait(seen, std::memory_order_acquire);
            seen = consumer.load(std::memory_order_acquire);
        }
    };
    wait_past(hashed_);
    if (writes_) wait_past(written_);
}

void ChunkSink::fail(std::string why) {
    std::lock_guard lk(fail_mu_);
    if (failed_.load(std::memory_order_relaxed)) return;
    error_ = std::move(why);
    failed_.store(true, std::memory_order_release);
}

void ChunkSink::write_loop() {
    std::uint32_t mine = written_.load(std::memory_order_relaxed);
    for (;;) {
        const std::uint32_t p = to_write_.load(std::memory_order_acquire);
        if ((p & count_mask) == mine) {
            // Leaving with chunks published would leave a hole a resume cannot see.
            if (p & stop_bit) return;
            to_write_.wait(p, std::memory_order_acquire);
            continue;
        }
        // Every chunk handed over so far in one call: fewer, larger writes.
        const std::uint32_t ready = (p - mine) & count_mask;
        if (before_) before_(disk_thread_name);
        std::array<std::span<const std::uint8_t>, window> pieces;
        for (std::uint32_t i = 0; i < ready; ++i) {
            const Slot& s = slots_[(mine + i) % window];
            pieces[i] = std::span(s.data, s.size);
        }
        if (!failed_.load(std::memory_order_relaxed))
            if (auto w = file_.write_all(std::span(pieces.data(), ready)); !w) fail(w.error());
        mine = (mine + ready) & count_mask;
        written_.store(mine, std::memory_order_release);
        written_.notify_one();
    }
}

void ChunkSink::hash_loop() {
    std::uint32_t mine = hashed_.load(std::memory_order_relaxed);
    for (;;) {
        const std::uint32_t p = produced_.load(std::memory_order_acquire);
        if (p & stop_bit) return;
        if (p == mine) {
            produced_.wait(p, std::memory_order_acquire);
            continue;
        }
        if (before_) before_(hash_thread_name);
        const Slot& s = slots_[mine % window];
        if (!failed_.load(std::memory_order_relaxed)) hash_.update(std::span(s.data, s.size));
        mine = (mine + 1) & count_mask;
        hashed_.store(mine, std::memory_order_release);
        if (room_for_batch((p - mine) & count_mask)) hashed_.notify_one();
    }
}

std::span<std::uint8_t> ChunkSink::claim(std::size_t n) {
    if (!claimed_ && !inline_) wait_for_room();
    claimed_ = true;
    Slot& s = slots_[inline_ ? 0 : next_ % window];
    if (s.capacity < n) {
        s.bytes.reset(static_cast<std::uint8_t*>(::operator new[](n, Slot::page)));
        s.capacity = n;
    }
    return {s.bytes.get(), n};
}

bool ChunkSink::holds(std::span<const std::uint8_t> data) const {
    if (!claimed_) return false;
    const Slot& s = slots_[inline_ ? 0 : next_ % window];
    const std::uint8_t* begin = s.bytes.get();
    return begin && data.data() >= begin && data.data() + data.size() <= begin + s.capacity;
}

void ChunkSink::publish() {
    next_ = (next_ + 1) & count_mask;
    produced_.store(next_, std::memory_order_release);
    produced_.notify_one();
    if (writes_ && ((next_ - written_.load(std::memory_order_acquire)) & count_mask) >= batch) hand_to_disk();
}

void ChunkSink::hand_to_disk() {
    to_write_.store(next_, std::memory_order_release);
    to_write_.notify_one();
}

std::expected<void, std::string> ChunkSink::append(std::span<const std::uint8_t> data) {
    if (failed_.load(std::memory_order_acquire)) return std::unexpected(error_);
    if (data.empty()) return {};
    if (!holds(data)) {
        const auto room = claim(data.size());
        std::memcpy(room.data(), data.data(), data.size());
        data = room;
    }
    claimed_ = false;
    if (inline_) {
        if (writes_)
            if (auto w = file_.write_all(data); !w) {
                fail(w.error());
                return std::unexpected(error_);
            }
        hash_.update(data);
        return {};
    }
    Slot& s = slots_[next_ % window];
    s.data = data.data();
    s.size = data.size();
    s.owner.reset();
    publish();
    return {};
}

std::expected<void, std::string> ChunkSink::append(std::span<const std::uint8_t> data, std::shared_ptr<const void> owner) {
    if (inline_ || data.empty()) return append(data);
    if (failed_.load(std::memory_order_acquire)) return std::unexpected(error_);
    if (!claimed_) wait_for_room();
    claimed_ = false;
    Slot& s = slots_[next_ % window];
    s.data = data.data();
    s.size = data.size();
    s.owner = std::move(owner);
    publish();
    return {};
}

std::expected<Digest, std::string> ChunkSink::finish() {
    if (!inline_) {
        wait_until(hashed_, next_);
        if (writes_) {
            hand_to_disk();
            wait_until(written_, next_);
        }
        stop_threads();
    }
    if (writes_) file_.close();
    if (failed_.load()) return std::unexpected(error_);
    return hash_.finish();
}

std::optional<Offer> parse_offer(protocol::ByteView p) {
    if (p.size() < 23) return std::nullopt;
    Offer o;
    o.id = protocol::get_u32(p, 0);
    o.size = protocol::get_u64(p, 4);
    o.file_class = p[12];
    o.time_ms = protocol::get_u64(p, 13);
    std::size_t at = 21;
    auto name = linkstr::read_str(p, at);
    if (!name) return std::nullopt;
    auto mime = linkstr::read_str(p, at);
    if (!mime) return std::nullopt;
    o.name = std::move(*name);
    o.mime = std::move(*mime);
    return o;
}

protocol::Bytes build_offer(const Offer& o) {
    protocol::Bytes b;
    protocol::put_u32(b, o.id);
    protocol::put_u64(b, o.size);
    protocol::put_u8(b, o.file_class);
    protocol::put_u64(b, o.time_ms);
    linkstr::write_str(b, o.name);
    linkstr::write_str(b, o.mime);
    return b;
}

std::string partial_name(const Offer& o) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    auto mix = [&](std::uint8_t byte) {
        h ^= byte;
        h *= 0x100000001b3ULL;
    };
    for (char c : o.name) mix(static_cast<std::uint8_t>(c));
    for (int i = 0; i < 8; ++i) mix(static_cast<std::uint8_t>(o.size >> (8 * i)));
    for (int i = 0; i < 8; ++i) mix(static_cast<std::uint8_t>(o.time_ms >> (8 * i)));
    mix(o.file_class);
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return std::string(hex) + ".part";
}

fs::path target_folder(const link::Folders& f, std::uint64_t time_ms, std::uint8_t file_class) {
    switch (file_class) {
    case link::fileclass::backup: {
        using namespace std::chrono;
        // Any u64 may arrive; past these years the calendar arithmetic wraps.
        constexpr sys_time<milliseconds> earliest{sys_days{year{1900} / January / 1}};
        constexpr sys_time<milliseconds> latest{sys_days{year{9999} / December / 31}};
        const auto t = std::clamp(sys_time<milliseconds>(milliseconds(static_cast<std::int64_t>(time_ms))), earliest,
                                  latest);
        const year_month_day ymd{floor<days>(t)};
        char sub[32];
        std::snprintf(sub, sizeof sub, "%04d-%02u", static_cast<int>(ymd.year()),
                      static_cast<unsigned>(ymd.month()));
        return f.backup / sub;
    }
    case link::fileclass::photo_text:
    case link::fileclass::clipboard:
    case link::fileclass::phone_log: return f.temp;
    case link::fileclass::open: return f.temp / "Abrir";
    default: return f.received;
    }
}

namespace {

bool taken(const fs::path& p) { return platform::file_kind(p) != platform::FileKind::Missing; }

std::pair<std::string_view, std::string_view> split_ext(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {name, {}};
    return {name.substr(0, dot), name.substr(dot)};
}

}  // namespace

fs::path unique_name(const fs::path& folder, std::string_view name) {
    fs::path first = folder / fs::path(std::string(name));
    if (!taken(first)) return first;
    const auto [stem, ext] = split_ext(name);
    auto candidate = [&, stem = stem, ext = ext](std::string_view number) {
        std::string n(stem);
        n += " (";
        n += number;
        n += ")";
        n += ext;
        return folder / fs::path(n);
    };
    for (int i = 2; i <= 9999; ++i) {
        auto c = candidate(std::to_string(i));
        if (!taken(c)) return c;
    }
    const std::string pid = std::to_string(platform::process_id());
    auto c = candidate(pid);
    // Even that one exists: count on after the process id until a name is free.
    for (std::uint64_t k = 2; taken(c); ++k) c = candidate(pid + "-" + std::to_string(k));
    return c;
}

std::expected<fs::path, std::string> store_final(const fs::path& partial, const fs::path& folder,
                                                 std::string_view name) {
    // A file can appear between choosing the name and the move: the move never
    // replaces it and the next free name is tried instead.
    constexpr int attempts = 64;
    std::string last_error;
    for (int i = 0; i < attempts; ++i) {
        const fs::path target = unique_name(folder, name);
        auto moved = platform::move_no_replace(partial, target);
        if (moved) return target;
        if (moved.error().kind == platform::MoveError::Exists) continue;
        auto copied = platform::copy_no_replace(partial, target);
        if (copied) {
            std::error_code ec;
            fs::remove(partial, ec);
            return target;
        }
        if (copied.error().kind == platform::MoveError::Exists) continue;
        return std::unexpected(copied.error().text);
    }
    return std::unexpected(platform::error_text(EEXIST));
}

std::expected<void, std::string> mark_zone(const fs::path& path) { return platform::mark_from_internet(path); }

std::expected<Sha256, std::string> resume_check(platform::File& file, std::uint64_t offset) {
    if (auto s = file.seek(0); !s) return std::unexpected(s.error());
    Sha256 hash;
    std::vector<std::uint8_t> buf(std::min<std::uint64_t>(chunk_size, std::max<std::uint64_t>(offset, 1)));
    std::uint64_t left = offset;
    while (left > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, buf.size()));
        auto n = file.read_some(std::span(buf.data(), want));
        if (!n) return std::unexpected(n.error());
        if (*n == 0) return std::unexpected(std::string(i18n::tr_noop("arquivo encolheu")));
        hash.update(std::span(buf.data(), *n));
        left -= *n;
    }
    return hash;
}

std::string_view mime_for(std::string_view name) {
    static constexpr std::pair<std::string_view, std::string_view> table[] = {
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"png", "image/png"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"heic", "image/heic"},
        {"mp4", "video/mp4"},
        {"mkv", "video/x-matroska"},
        {"mov", "video/quicktime"},
        {"mp3", "audio/mpeg"},
        {"m4a", "audio/mp4"},
        {"pdf", "application/pdf"},
        {"txt", "text/plain"},
        {"zip", "application/zip"},
        {"apk", "application/vnd.android.package-archive"},
        {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    };
    const auto dot = name.rfind('.');
    if (dot != std::string_view::npos) {
        std::string ext(name.substr(dot + 1));
        for (char& c : ext)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        for (const auto& [e, mime] : table)
            if (e == ext) return mime;
    }
    return "application/octet-stream";
}

}  // namespace torvi::transfer
