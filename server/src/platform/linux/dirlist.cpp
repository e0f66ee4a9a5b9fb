#include "platform/dirlist.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <utility>

namespace torvi::platform {

std::optional<DirListing> DirListing::open(const std::filesystem::path& dir) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return std::nullopt;
    return DirListing(dir, d);
}

DirListing::DirListing(DirListing&& other) noexcept
    : dir_(std::move(other.dir_)), handle_(std::exchange(other.handle_, nullptr)) {}

DirListing& DirListing::operator=(DirListing&& other) noexcept {
    if (this != &other) {
        if (handle_) ::closedir(static_cast<DIR*>(handle_));
        dir_ = std::move(other.dir_);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

DirListing::~DirListing() {
    if (handle_) ::closedir(static_cast<DIR*>(handle_));
}

std::optional<FileEntry> read_dir_step(DirListing& listing) {
    auto* d = static_cast<DIR*>(listing.handle_);
    if (!d) return std::nullopt;
    while (const dirent* e = ::readdir(d)) {
        struct stat st {};
        // Not following links: a link to a file elsewhere is not ours to count or delete.
        if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode)) continue;
        const std::int64_t ns =
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
        return FileEntry{listing.dir_ / e->d_name, ns, static_cast<std::uint64_t>(st.st_size)};
    }
    return std::nullopt;
}

}  // namespace torvi::platform
