// The update check: every six hours both sources' manifests, the highest
// version announced once, and the shared state the window and the download
// read.
#pragma once

#include "base/owner.hpp"
#include "platform/https.hpp"
#include "update/manifest.hpp"

#include <chrono>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvi::appupdate {

struct UpdateState {
    std::string error;  // the last download failure, Portuguese; empty when none
    std::optional<std::string> available;
    float progress = 0;
    bool downloading = false;
    bool check_failed = false;  // the last check reached no source; cleared by one that does
    bool checked = false;       // a check has ended since the start
};

// The manifest of the last cycle that accepted one, newer or not.
struct UpdateRelease {
    std::string version;
    std::optional<SetupEntry> setup;
    std::string download_base;
};

// Each half under its own lock; no caller ever holds both.
class UpdateShared {
public:
    UpdateState state() const;
    std::optional<UpdateRelease> release() const;

    void set_available(std::optional<std::string> version);
    void set_check_failed(bool failed);
    void set_release(UpdateRelease release);

    // False while a download runs; else marks one started from 0 % with no error.
    bool begin_download();
    void set_progress(float fraction);
    void fail_download(std::string error);

private:
    mutable std::mutex state_mutex_;
    UpdateState state_;
    mutable std::mutex release_mutex_;
    std::optional<UpdateRelease> release_;
};

// The process's update state.
UpdateShared& shared_update();
inline UpdateState update_state() { return shared_update().state(); }

struct UpdateSource {
    std::string manifest_url;
    std::string download_base;
};

// The release downloads of the source repository, then the product site;
// only those the owner names.
std::vector<UpdateSource> update_sources();
std::vector<UpdateSource> update_sources(const owner::Owner& o);

using Fetch = std::function<std::expected<void, std::string>(std::string_view url, std::uint64_t limit,
                                                             const platform::ChunkHandler& on_chunk)>;

struct CheckServices {
    std::vector<UpdateSource> sources = update_sources();
    Fetch fetch;  // the real HTTPS client when empty
    UpdateShared* shared = nullptr;  // shared_update() when null
    std::function<void(std::string_view)> log;        // log::append when empty
    std::function<void(std::string)> announce;        // the activity feed when empty
    std::function<void(std::chrono::seconds)> sleep;  // a real sleep when empty
};

inline constexpr std::chrono::seconds first_check_delay{30};
inline constexpr std::chrono::seconds check_period{21'600};

// One pass over both sources; failures only reach the log.
void run_check_cycle(const CheckServices& services);

// Starts the check's thread, under its guard; nothing happens when the
// thread cannot start.
inline constexpr std::string_view check_thread_name = "torvi-update-check";
void start_update_check(CheckServices services = {});

}  // namespace torvi::appupdate
