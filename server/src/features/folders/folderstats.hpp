// The "torvi-pc-info" worker: the received and backup folders' statistics.
#pragma once

#include "base/chan.hpp"
#include "base/worker.hpp"
#include "link/linkstate.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace torvi::folderstats {

struct Rescan {};
// A received file now in its folder: counted without a walk.
struct Arrived {
    std::filesystem::path file;
    std::uint64_t bytes = 0;
};
using Command = std::variant<Rescan, Arrived>;

// What the worker publishes for the window; the snapshot copies it whole.
struct FolderStats {
    std::mutex mu;
    std::string recv_dir_text, recv_summary, backup_dir_text, backup_summary;
    bool recv_dir_custom = false;
    worker::Failure failure;  // the worker's guard: shown instead of the summaries
};

struct WalkResult {
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
};
inline constexpr std::uint64_t walk_limit = 200'000;
// Files (partial ".part" files left out) and their bytes; links are counted,
// never followed. Stops once more than `limit` files were counted.
WalkResult walk_folder(const std::filesystem::path& folder, bool recursive, std::uint64_t limit = walk_limit);

// The summary lines of the Files page.
std::string received_summary(const WalkResult& w);
std::string backup_summary(const WalkResult& w);

// Whether two paths name the same folder, component by component.
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b);

struct Timings {
    // The first walk, this long after the start.
    std::chrono::milliseconds wait{3000};
    std::chrono::milliseconds rescan{60'000};
    // While files keep arriving the folders are walked at most this often.
    std::chrono::milliseconds arrival_walk{10'000};
};

// Hands every file the link stores to the worker behind `tx`.
void count_arrivals(link::LinkState& link, chan::Sender<Command> tx);

// The worker body; returns once every sender of `rx` is gone.
void run_folder_stats(std::shared_ptr<link::LinkState> link, std::shared_ptr<FolderStats> state,
                      chan::Receiver<Command> rx, Timings timings = {});
// Starts "torvi-pc-info"; false when the thread could not start.
bool spawn_folder_stats(std::shared_ptr<link::LinkState> link, std::shared_ptr<FolderStats> state,
                        chan::Receiver<Command> rx);

}  // namespace torvi::folderstats
