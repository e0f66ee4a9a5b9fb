// The phone-app package beside the program: which file is offered, its
// version and digest, hashed off the core thread.
#pragma once

#include "base/chan.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace torvi::update {

inline constexpr std::uint64_t max_package_size = 209'715'200;  // 200 MiB
inline constexpr std::size_t hash_block = 262'144;

struct PhoneAppPackage {
    std::string version_name = "?";
    std::array<std::uint8_t, 32> sha256{};
    std::uint32_t version_code = 0;
    std::uint32_t size = 0;
    bool operator==(const PhoneAppPackage&) const = default;
};

// A package file as the folder listing saw it.
struct PackageFile {
    std::filesystem::path path;
    std::int64_t modified_ns = 0;
    std::uint64_t size = 0;
    bool operator==(const PackageFile&) const = default;
};

struct CachedPhoneApp {
    PackageFile file;
    PhoneAppPackage package;
};

// The executable's folder, then the installed data folder
// (<prefix>/share/torvi-server beside <prefix>/bin); empty when unknown.
std::vector<std::filesystem::path> program_folders();

// Plain files named *.apk in any letter case; a name starting "torvi" (any
// case) wins, then the later modification, then the one listed first. Size
// plays no part in the choice.
std::optional<PackageFile> best_package_file(const std::vector<std::filesystem::path>& folders);

// The first two words of a version file: the name, and the code (an optional
// "+", then digits, at most 2^32 - 1). None unless both are there.
std::optional<std::pair<std::string, std::uint32_t>> parse_version_file(std::string_view text);

// Reads and hashes the package, then its version files (app.version, then
// Torvi-android.version). Blocking. None when the file is empty or too
// large, is no longer the plain file the listing saw, or cannot be read to
// its end.
std::optional<PhoneAppPackage> read_package(const PackageFile& file);

// The offer the core keeps. The core thread calls scan() every 5 s and
// take_result() every turn; the hashing of a new or changed package runs on
// "torvi-apk-hash", and until it ends there is no offer.
// Hashes the package off the core; a failure shows on the update row until the next hash.
inline constexpr std::string_view hash_thread_name = "torvi-apk-hash";

class PhoneAppScanner {
public:
    using Reader = std::function<std::optional<PhoneAppPackage>(const PackageFile&)>;
    // `read` hashes on the worker.
    explicit PhoneAppScanner(std::vector<std::filesystem::path> folders = program_folders(), Reader read = read_package);

    void scan();
    // True when a finished hash changed the offer.
    bool take_result();
    // Rung when a hash ends, so that its result is taken without a tick.
    void ring_on(std::shared_ptr<chan::Bell> bell) { results_.ring_on(std::move(bell)); }

    const std::vector<std::filesystem::path>& folders() const { return folders_; }
    const std::optional<PhoneAppPackage>& offer() const { return offer_; }
    // The file the offer describes; none without an offer.
    const std::optional<PackageFile>& offered_file() const { return offered_; }
    const std::optional<CachedPhoneApp>& cached() const { return cached_; }
    std::uint64_t hashes_started() const { return hashes_started_; }

private:
    struct Result {
        PackageFile file;
        std::optional<PhoneAppPackage> package;
    };
    void start_hash(const PackageFile& f);
    void set_offer(std::optional<PhoneAppPackage> p, std::optional<PackageFile> f);

    std::vector<std::filesystem::path> folders_;
    Reader read_;
    std::optional<CachedPhoneApp> cached_;
    std::optional<PhoneAppPackage> offer_;
    std::optional<PackageFile> offered_;
    std::optional<PackageFile> wanted_;   // the best candidate of the last scan
    std::optional<PackageFile> hashing_;  // handed to the worker, not back yet
    std::uint64_t hashes_started_ = 0;
    chan::Sender<PackageFile> jobs_;
    chan::Receiver<Result> results_;
    chan::Sender<Result> results_tx_;
};

}  // namespace torvi::update
