// Files both ways over the link session: the receiving side of a session and
// the file sender thread "torvi-link-send".
#pragma once

#include "base/chan.hpp"
#include "link/linkstate.hpp"
#include "link/protocol.hpp"
#include "platform/files.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

struct evp_md_ctx_st;

namespace torvi::link {

// Kinds of the file records, the same in both directions.
// What an offered file is for; it decides where a received file goes.
namespace fileclass {
inline constexpr std::uint8_t ordinary = 0;
inline constexpr std::uint8_t backup = 1;       // photo or video backup, by year and month
inline constexpr std::uint8_t gallery = 2;      // stored like an ordinary file; from the PC, for the phone's gallery
inline constexpr std::uint8_t photo_text = 3;   // a photo whose text is read on the PC
inline constexpr std::uint8_t open = 4;         // a file to open on the PC
inline constexpr std::uint8_t clipboard = 5;    // an image for the clipboard
inline constexpr std::uint8_t phone_log = 6;
inline constexpr std::uint8_t first_other = 7;  // 7..255 are stored like ordinary files
}  // namespace fileclass

namespace filekind {
inline constexpr std::uint8_t offer = 2, accept = 3, refuse = 4, chunk = 5, end = 6, result = 7, cancel = 8;
}

// The receiving side of one link session; at most one file at a time.
// Destroying it abandons a file being received (its partial file stays for a
// resume when it holds bytes).
class ReceiveSide {
public:
    explicit ReceiveSide(std::shared_ptr<LinkState> link);
    ~ReceiveSide();
    ReceiveSide(const ReceiveSide&) = delete;
    ReceiveSide& operator=(const ReceiveSide&) = delete;

    // FileOffer, FileChunk, FileEnd and FileCancel (kinds 2, 5, 6, 8). Answers
    // go on the session's writer queue, waiting for room.
    void handle(std::uint8_t kind, protocol::ByteView payload, const chan::Sender<LinkMessage>& out);
    // Where the next record of `n` bytes is best read while a file comes in:
    // a chunk opened there reaches the hash and the disk without a copy.
    // Empty when no file is coming in. Waits while the file's window is full.
    std::span<std::uint8_t> frame_buffer(std::size_t n);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// How long the file sender waits; tests shorten them.
struct SenderTimings {
    std::chrono::milliseconds offer_room{10'000};
    std::chrono::milliseconds answer{30'000};
    std::chrono::milliseconds chunk_room{30'000};
    std::chrono::milliseconds result_base{30'000};  // plus 1 s per 20 MiB of the file
    std::chrono::milliseconds back_pause{500};
};

// Creates the link state; "torvi-link-send" starts on it with the first file queued.
std::shared_ptr<LinkState> start_sender(chan::Sender<FeatureEvent> events, Folders folders);
// The sending loop; never returns.
[[noreturn]] void sender_thread(std::shared_ptr<LinkState> link, SenderTimings timings = {});

}  // namespace torvi::link

namespace torvi::transfer {

inline constexpr std::uint64_t max_file_size = 17'179'869'184;  // 16 GiB
inline constexpr std::uint64_t max_clipboard_size = 41'943'040;  // 40 MiB, class 5
inline constexpr std::uint64_t max_log_size = 5'242'880;         // 5 MiB, class 6
inline constexpr std::size_t chunk_size = 262'144;

using Digest = std::array<std::uint8_t, 32>;

// A running SHA-256.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&& o) noexcept : ctx_(o.ctx_) { o.ctx_ = nullptr; }
    Sha256& operator=(Sha256&& o) noexcept;
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::span<const std::uint8_t> data);
    Digest finish();

private:
    evp_md_ctx_st* ctx_ = nullptr;
};

// The bytes of a file in transfer hashed on a thread of its own and, when
// receiving, appended to the partial file on another. The three threads share
// a ring of chunk buffers: each index is written by one thread only and waited
// on without a lock, so a hand-off costs no system call while the threads keep
// up. A chunk read into the buffer `claim` gives is handed on without a copy.
// Runs inline when the threads cannot be started. A thread that fails fails
// the file, and goes on taking chunks so that the producer never waits on it.
inline constexpr std::string_view disk_thread_name = "torvi-link-disk";
inline constexpr std::string_view hash_thread_name = "torvi-link-hash";
class ChunkSink {
public:
    // Chunks in flight: enough that the hash never waits for the socket or
    // the disk for long (measured with the transfer benchmark).
    static constexpr std::uint32_t window = 8;
    // Sleeping and waking cost more here than handing a chunk on, so the
    // threads meet in batches: the producer, once the window is full, waits
    // for this many chunks to come free; the disk thread sleeps until this
    // many are there to write.
    static constexpr std::uint32_t batch = window / 2;

    // Runs on the disk or the hash thread, named, as it takes chunks: where a
    // test has that thread fail.
    using BeforeChunks = std::function<void(std::string_view thread)>;
    ChunkSink(platform::File file, Sha256 start, BeforeChunks before = {});
    explicit ChunkSink(Sha256 start, BeforeChunks before = {});  // hashes only
    ~ChunkSink();  // writes what is in flight, so a resume finds it
    ChunkSink(const ChunkSink&) = delete;
    ChunkSink& operator=(const ChunkSink&) = delete;

    // Room for the next chunk's `n` bytes, waiting while the window is full.
    // Valid until the next call of claim or append.
    std::span<std::uint8_t> claim(std::size_t n);
    // True when the bytes lie inside the buffer the last claim gave.
    bool holds(std::span<const std::uint8_t> data) const;
    // The next bytes of the file: taken as they are when they lie inside the
    // claimed buffer, else copied. A write that failed is reported by a later
    // call (the first error sticks).
    std::expected<void, std::string> append(std::span<const std::uint8_t> data);
    // The next bytes, taken as they are and kept alive by `owner` until the
    // sink is done with them: no copy, though they lie outside the window.
    std::expected<void, std::string> append(std::span<const std::uint8_t> data, std::shared_ptr<const void> owner);
    // Waits for the bytes in flight and closes the file; the digest, or the
    // first write error. The sink is used up.
    std::expected<Digest, std::string> finish();

private:
    struct Slot {
        // Page-aligned, for the kernel's copies in and out; not zeroed: every
        // byte is read into first.
        static constexpr std::align_val_t page{4096};
        struct Free {
            void operator()(std::uint8_t* p) const { ::operator delete[](p, page); }
        };
        std::unique_ptr<std::uint8_t[], Free> bytes;
        std::size_t capacity = 0;
        const std::uint8_t* data = nullptr;
        std::size_t size = 0;
        std::shared_ptr<const void> owner;  // of `data`, when it lies elsewhere
    };
    // Indices count chunks; the top bit of `produced_` asks the threads to stop.
    static constexpr std::uint32_t stop_bit = 0x8000'0000u;
    static constexpr std::uint32_t count_mask = stop_bit - 1;

    void start_threads();
    void stop_threads();
    void write_loop();
    void hash_loop();
    void fail(std::string why);
    void wait_for_room();
    void publish();
    void hand_to_disk();
    // Whether a consumer, `behind` chunks behind the producer, frees enough
    // room to wake it.
    static bool room_for_batch(std::uint32_t behind) { return behind <= window - batch; }
    // Waits until `consumer` has taken every chunk published so far.
    static void wait_until(std::atomic<std::uint32_t>& consumer, std::uint32_t target);

    platform::File file_;
    Sha256 hash_;
    std::array<Slot, window> slots_;
    std::uint32_t next_ = 0;  // the producer's own count
    bool claimed_ = false;
    alignas(64) std::atomic<std::uint32_t> produced_{0};
    alignas(64) std::atomic<std::uint32_t> hashed_{0};
    alignas(64) std::atomic<std::uint32_t> written_{0};
    // What the disk thread may write; `produced_` for the hash thread.
    alignas(64) std::atomic<std::uint32_t> to_write_{0};
    std::atomic<bool> failed_{false};  // error_ is set before it and never after
    std::mutex fail_mu_;
    std::string error_;
    bool writes_ = true, inline_ = false;
    BeforeChunks before_;
    std::thread writer_, hasher_;
};

// The fields of a FileOffer; the name as read, not yet made safe.
struct Offer {
    std::uint32_t id = 0;
    std::uint64_t size = 0;
    std::uint8_t file_class = 0;
    std::uint64_t time_ms = 0;
    std::string name;
    std::string mime;
};
std::optional<Offer> parse_offer(protocol::ByteView payload);
protocol::Bytes build_offer(const Offer& offer);

// The partial file's name: FNV-1a 64 of the offer in 16 hex digits + ".part".
std::string partial_name(const Offer& offer);

// Partial files no resume will ever use: empty ones, and those untouched
// for 30 days. Returns how many were removed.
inline constexpr auto partial_keep = std::chrono::hours(24 * 30);
std::size_t prune_partials(const std::filesystem::path& temp, std::chrono::system_clock::time_point now);

struct IncomingFile {
    std::string name;  // made safe
    std::string mime;
    std::uint64_t size = 0;
    std::uint64_t time_ms = 0;
    std::uint32_t id = 0;
    std::uint8_t file_class = 0;
    std::filesystem::path temp_path;
    std::uint64_t received = 0;
    std::unique_ptr<ChunkSink> sink;  // owns the open partial file
};

// Room kept free on a disk besides an incoming file.
inline constexpr std::uint64_t disk_margin = 16ull << 20;

// What one session keeps between file records.
struct ReceiveContext {
    link::Folders folders;
    std::optional<IncomingFile> slot;
};

namespace plan {
struct Accept {
    std::uint64_t offset = 0;
    // What held the partial's name, kept aside here first.
    std::optional<std::filesystem::path> kept_aside;
};
struct Done {
    std::string text;
};
struct Refuse {
    std::string reason;
    bool partial = false;  // the partial file could not be written: logged, and a row of the history
};
}  // namespace plan
using ReceivePlan = std::variant<plan::Accept, plan::Done, plan::Refuse>;

// On Accept the slot holds the new file, its bytes already on disk hashed.
ReceivePlan plan_receive(ReceiveContext& ctx, const Offer& offer);

std::filesystem::path target_folder(const link::Folders& folders, std::uint64_t time_ms, std::uint8_t file_class);

// A path in `folder` where nothing exists yet, as far as a look-up can tell:
// the name itself, else "stem (2).ext", "stem (3).ext", …
std::filesystem::path unique_name(const std::filesystem::path& folder, std::string_view name);

// Moves the finished partial file into `folder` under a free name, never
// replacing a file; copies it when it cannot be renamed. The final path.
std::expected<std::filesystem::path, std::string> store_final(const std::filesystem::path& partial,
                                                              const std::filesystem::path& folder,
                                                              std::string_view name);

// Marks a file as coming from the Internet; unsupported here.
std::expected<void, std::string> mark_zone(const std::filesystem::path& path);

// Hashes the first `offset` bytes of the file and leaves it positioned there.
std::expected<Sha256, std::string> resume_check(platform::File& file, std::uint64_t offset);

// The MIME type for a file name's extension.
std::string_view mime_for(std::string_view name);

}  // namespace torvi::transfer
