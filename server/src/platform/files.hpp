// Plain files opened without following links, read and written in place, and
// moved into a folder without ever replacing what is there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace torvi::platform {

// The system's text for the last error of the calling thread, or for `code`.
std::string error_text(int code);

enum class FileKind { Missing, Regular, Folder, Link, Other };

// What the path itself is, a link not followed. Missing also when the look-up
// fails for another reason; `error` then holds the system's text.
FileKind file_kind(const std::filesystem::path& path, std::string* error = nullptr);

// An open file; moves only.
class File {
public:
    File() = default;
    ~File();
    File(File&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    File& operator=(File&& o) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Read-only; a symbolic link at the last step is refused.
    static std::expected<File, std::string> open_read(const std::filesystem::path& path);
    // For appending, created with mode 0600 when missing; only a plain file,
    // never through a link, and a FIFO named like it cannot block the open.
    static std::expected<File, std::string> open_append(const std::filesystem::path& path);
    // For writing from the start: created (mode 0666 less the umask) or emptied; only a plain
    // file, never through a link, and a FIFO named like it cannot block the open.
    static std::expected<File, std::string> create_truncate(const std::filesystem::path& path);
    // A new file (mode 0600); fails when anything, a link included, is already there.
    static std::expected<File, std::string> create_new(const std::filesystem::path& path);
    // Read-only, and only a plain file: never through a link, and a FIFO or
    // device named like the file can neither block the open nor be read.
    static std::expected<File, std::string> open_read_regular(const std::filesystem::path& path);
    // For writing from the start: created with mode 0600 or emptied; only a
    // plain file, never through a link.
    static std::expected<File, std::string> create_private(const std::filesystem::path& path);
    // For reading and writing in place: an existing plain file, never through
    // a link; nothing is emptied.
    static std::expected<File, std::string> open_in_place(const std::filesystem::path& path);

    explicit operator bool() const { return fd_ >= 0; }
    void close();

    struct Info {
        std::uint64_t size = 0;
        std::int64_t modified_ms = 0;  // since 1970-01-01 UTC
        std::int64_t modified_ns = 0;  // the same, to the nanosecond
        bool regular = false;
    };
    std::expected<Info, std::string> info() const;

    std::expected<void, std::string> seek(std::uint64_t offset);
    // One read of at most `buf.size()` bytes; 0 at the end of the file.
    std::expected<std::size_t, std::string> read_some(std::span<std::uint8_t> buf);
    std::expected<void, std::string> write_all(std::span<const std::uint8_t> data);
    // The pieces one after the other, in as few calls as the system allows.
    std::expected<void, std::string> write_all(std::span<const std::span<const std::uint8_t>> pieces);
    // Tells the system the file is read once from start to end (a larger
    // read-ahead); a hint only.
    void expect_sequential_reads();
    // Waits until what was written is on the disk (fdatasync): a power cut
    // then keeps it.
    std::expected<void, std::string> sync_data();
    // Cuts or extends the file to `size` bytes.
    std::expected<void, std::string> truncate(std::uint64_t size);

private:
    explicit File(int fd) : fd_(fd) {}
    int fd_ = -1;
};

enum class MoveError { Exists, OtherVolume, Failed };
struct MoveFailure {
    MoveError kind = MoveError::Failed;
    std::string text;
};

// Renames `from` to `to` unless something already exists at `to`.
std::expected<void, MoveFailure> move_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);
// Keeps a damaged file aside as `path`.bad, or .bad.1, .bad.2 … when kept ones
// are there: never over an earlier kept file, which is the one worth
// recovering. The name it was kept under; empty when it could not be moved.
std::string move_aside(const std::filesystem::path& path);
// Copies the plain file `from` (never through a link, never a FIFO) into a
// new file `to` that must not exist yet (mode 0600).
std::expected<void, MoveFailure> copy_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Replaces `path` as a whole: the bytes go to the file `temp` (created anew
// with `mode`), are flushed, and `temp` is renamed over `path`, so a crash
// leaves the old file or the new one, never a part of either. What is found
// at `temp` (a file left by a crash, a FIFO, a link) is removed, never opened;
// a folder there fails the write. A link at `path` is replaced, never followed.
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path, const std::filesystem::path& temp,
                                                   std::span<const std::uint8_t> data, unsigned mode);

enum class CreateError { Exists, Failed };
struct CreateFailure {
    CreateError kind = CreateError::Failed;
    std::string text;
};

// Creates `path` with `data` (flushed) unless something already exists there.
std::expected<void, CreateFailure> create_exclusive(const std::filesystem::path& path,
                                                    std::span<const std::uint8_t> data, unsigned mode);

// This process's id, for names that must differ from another run's.
std::uint32_t process_id();

// Marks a received file as coming from the Internet. Linux keeps no such mark:
// this always reports that it is not supported.
std::expected<void, std::string> mark_from_internet(const std::filesystem::path& path);

}  // namespace torvi::platform
