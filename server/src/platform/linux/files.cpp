#include "platform/files.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <system_error>
#include <unistd.h>
#include <optional>
#include <vector>

namespace torvi::platform {

std::string error_text(int code) { return std::system_category().message(code); }

FileKind file_kind(const std::filesystem::path& path, std::string* error) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        if (error) *error = error_text(errno);
        return FileKind::Missing;
    }
    if (S_ISLNK(st.st_mode)) return FileKind::Link;
    if (S_ISDIR(st.st_mode)) return FileKind::Folder;
    if (S_ISREG(st.st_mode)) return FileKind::Regular;
    return FileKind::Other;
}

File::~File() { close(); }

File& File::operator=(File&& o) noexcept {
    if (this != &o) {
        close();
        fd_ = o.fd_;
        o.fd_ = -1;
    }
    return *this;
}

void File::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::expected<File, std::string> File::open_read(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::unexpected(error_text(errno));
    return File(fd);
}


std::expected<File, std::string> File::create_new(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(error_text(errno));
    return File(fd);
}

namespace {
// Refuses what is not a plain file once it is open.
std::expected<File, std::string> only_regular(File f, int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return std::unexpected(error_text(errno));
    if (!S_ISREG(st.st_mode)) return std::unexpected(error_text(EINVAL));
    return f;
}
}  // namespace

std::expected<File, std::string> File::open_read_regular(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::unexpected(error_text(errno));
    return only_regular(File(fd), fd);
}

std::expected<File, std::string> File::create_truncate(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(error_text(errno));
    return only_regular(File(fd), fd);
}

std::expected<File, std::string> File::open_append(const std::filesystem::path& path) {
    // 0600: a received file is never executable and never readable by others
    // while it is still partial.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(error_text(errno));
    return only_regular(File(fd), fd);
}

std::expected<File, std::string> File::create_private(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(error_text(errno));
    return only_regular(File(fd), fd);
}

std::expected<File, std::string> File::open_in_place(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::unexpected(error_text(errno));
    return only_regular(File(fd), fd);
}

std::expected<void, std::string> File::truncate(std::uint64_t size) {
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return std::unexpected(error_text(errno));
    return {};
}

std::expected<File::Info, std::string> File::info() const {
    struct stat st {};
    if (fstat(fd_, &st) != 0) return std::unexpected(error_text(errno));
    Info i;
    i.size = static_cast<std::uint64_t>(st.st_size);
    const std::int64_t ms = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
    i.modified_ms = ms < 0 ? 0 : ms;
    i.modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    i.regular = S_ISREG(st.st_mode);
    return i;
}

std::expected<void, std::string> File::seek(std::uint64_t offset) {
    if (lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return std::unexpected(error_text(errno));
    return {};
}

std::expected<std::size_t, std::string> File::read_some(std::span<std::uint8_t> buf) {
    for (;;) {
        const ssize_t n = ::read(fd_, buf.data(), buf.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::unexpected(error_text(errno));
    }
}

std::expected<void, std::string> File::write_all(std::span<const std::uint8_t> data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd_, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(error_text(errno));
        }
        data = data.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

std::expected<void, std::string> File::write_all(std::span<const std::span<const std::uint8_t>> pieces) {
    constexpr std::size_t at_once = 16;
    iovec parts[at_once];
    std::size_t next = 0, skip = 0;  // the first piece not yet written whole, and its bytes already written
    while (next < pieces.size()) {
        std::size_t count = 0;
        for (std::size_t i = next; i < pieces.size() && count < at_once; ++i, ++count) {
            const std::size_t from = i == next ? skip : 0;
            parts[count] = {const_cast<std::uint8_t*>(pieces[i].data()) + from, pieces[i].size() - from};
        }
        const ssize_t n = ::writev(fd_, parts, static_cast<int>(count));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(error_text(errno));
        }
        auto left = static_cast<std::size_t>(n);
        while (next < pieces.size() && left >= pieces[next].size() - skip) {
            left -= pieces[next].size() - skip;
            skip = 0;
            ++next;
        }
        skip += left;
    }
    return {};
}

void File::expect_sequential_reads() { (void)::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL); }

std::expected<void, std::string> File::sync_data() {
    if (::fdatasync(fd_) != 0) return std::unexpected(error_text(errno));
    return {};
}

namespace {
MoveFailure failure(int code) {
    MoveFailure f;
    f.kind = code == EEXIST ? MoveError::Exists : code == EXDEV ? MoveError::OtherVolume : MoveError::Failed;
    f.text = error_text(code);
    return f;
}
}  // namespace

std::expected<void, MoveFailure> move_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    const int e = errno;
    if (e != EINVAL && e != ENOSYS && e != ENOTSUP) return std::unexpected(failure(e));
    // File systems without the flag: a hard link also refuses an existing target.
    if (::link(from.c_str(), to.c_str()) != 0) return std::unexpected(failure(errno));
    ::unlink(from.c_str());
    return {};
}

std::string move_aside(const std::filesystem::path& path) {
    for (int n = 0; n < 1000; ++n) {
        std::filesystem::path to(path.string() + ".bad" + (n == 0 ? std::string() : "." + std::to_string(n)));
        auto moved = move_no_replace(path, to);
        if (moved) return to.filename().string();
        if (moved.error().kind != MoveError::Exists) break;
    }
    return {};
}

std::expected<void, MoveFailure> copy_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) return std::unexpected(failure(errno));
    if (struct stat st {}; fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return std::unexpected(failure(EINVAL));
    }
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        const int e = errno;
        ::close(in);
        return std::unexpected(failure(e));
    }
    std::vector<std::uint8_t> buf(256 * 1024);
    int err = 0;
    for (;;) {
        const ssize_t n = ::read(in, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        if (n == 0) break;
        ssize_t done = 0;
        while (done < n) {
            const ssize_t w = ::write(out, buf.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                err = errno;
                break;
            }
            done += w;
        }
        if (err) break;
    }
    ::close(in);
    if (::close(out) != 0 && !err) err = errno;
    if (err) {
        ::unlink(to.c_str());
        // Not Exists: the target was ours; the caller must not try another name.
        MoveFailure f = failure(err);
        if (f.kind == MoveError::Exists) f.kind = MoveError::Failed;
        return std::unexpected(f);
    }
    return {};
}

namespace {

bool write_fd(int fd, std::span<const std::uint8_t> data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data = data.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

// Writes, flushes and closes; the error text of the first step that failed.
std::optional<std::string> fill_and_close(int fd, std::span<const std::uint8_t> data) {
    const bool ok = write_fd(fd, data) && ::fsync(fd) == 0;
    const int e = errno;
    const bool closed = ::close(fd) == 0;
    if (!ok) return error_text(e);
    if (!closed) return error_text(errno);
    return std::nullopt;
}

}  // namespace

namespace {

int open_new(const std::filesystem::path& p, unsigned mode) {
    return ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, mode);
}

// A temporary file of our own, new and plain: whatever is found under its name
// (a file left by a crash, a FIFO, a link) is removed itself, never opened or
// followed. A folder there is left alone, and the write fails.
std::expected<int, std::string> create_temp(const std::filesystem::path& tmp, unsigned mode) {
    int fd = open_new(tmp, mode);
    if (fd < 0 && errno == EEXIST && file_kind(tmp) != FileKind::Folder && ::unlink(tmp.c_str()) == 0)
        fd = open_new(tmp, mode);
    if (fd < 0) return std::unexpected(error_text(errno));
    struct stat st {};
    const bool stated = fstat(fd, &st) == 0;
    if (!stated || !S_ISREG(st.st_mode)) {
        const int e = stated ? EINVAL : errno;
        ::close(fd);
        return std::unexpected(error_text(e));
    }
    return fd;
}

}  // namespace

std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path, const std::filesystem::path& tmp,
                                                   std::span<const std::uint8_t> data, unsigned mode) {
    const auto fd = create_temp(tmp, mode);
    if (!fd) return std::unexpected(fd.error());
    if (auto err = fill_and_close(*fd, data)) {
        ::unlink(tmp.c_str());
        return std::unexpected(std::move(*err));
    }
    // A link or FIFO at `path` is replaced, never followed; a folder there fails.
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        const int e = errno;
        ::unlink(tmp.c_str());
        return std::unexpected(error_text(e));
    }
    return {};
}

std::expected<void, CreateFailure> create_exclusive(const std::filesystem::path& path,
                                                    std::span<const std::uint8_t> data, unsigned mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        const int e = errno;
        return std::unexpected(CreateFailure{e == EEXIST ? CreateError::Exists : CreateError::Failed, error_text(e)});
    }
    if (auto err = fill_and_close(fd, data)) {
        ::unlink(path.c_str());
        return std::unexpected(CreateFailure{CreateError::Failed, std::move(*err)});
    }
    return {};
}

std::uint32_t process_id() { return static_cast<std::uint32_t>(::getpid()); }

std::expected<void, std::string> mark_from_internet(const std::filesystem::path&) {
    return std::unexpected(error_text(ENOTSUP));
}

}  // namespace torvi::platform
