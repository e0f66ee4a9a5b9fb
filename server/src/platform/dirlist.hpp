// A folder listing that yields plain files only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace torvi::platform {

struct FileEntry {
    std::filesystem::path path;  // folder joined with the entry's name
    std::int64_t last_write_ns;  // modification time, nanoseconds since 1970
    std::uint64_t size = 0;
};

// An open folder listing. Move-only; closes the folder when destroyed.
class DirListing {
public:
    // None when the folder cannot be opened.
    static std::optional<DirListing> open(const std::filesystem::path& dir);

    DirListing(DirListing&& other) noexcept;
    DirListing& operator=(DirListing&& other) noexcept;
    DirListing(const DirListing&) = delete;
    DirListing& operator=(const DirListing&) = delete;
    ~DirListing();

private:
    DirListing(std::filesystem::path dir, void* handle) : dir_(std::move(dir)), handle_(handle) {}
    friend std::optional<FileEntry> read_dir_step(DirListing& listing);

    std::filesystem::path dir_;
    void* handle_ = nullptr;  // DIR*
};

// The next plain file of the listing; folders, symbolic links, other special
// files and entries whose details cannot be read are skipped. None once the
// listing is exhausted (or cannot be read further).
std::optional<FileEntry> read_dir_step(DirListing& listing);

}  // namespace torvi::platform
