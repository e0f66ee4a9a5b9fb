// The process-wide log: time-stamped lines into torvi-server.log (rotated to
// .old past 1 MiB) and a ring of the newest 400 lines in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvi::log {

inline constexpr std::size_t ring_lines = 400;
inline constexpr std::uint64_t rotate_after = 1'048'576;  // bytes; more than this rotates
inline constexpr std::size_t kept_captures = 20;

// Opens $XDG_STATE_HOME/Torvi/torvi-server.log for appending (folder created
// with mode 0700). Lines appended before it, or when it fails, stay in the
// ring only; a failure is said on the standard error.
void open();
// What the last open() said of its failure, for the window; none when it did not fail.
std::optional<std::string> open_failure_text();

// Adds one line: the UTC stamp, a space, the message. Never fails and never
// waits on the disk: the writer thread writes it to the file, in order.
void append(std::string_view message);

// Now, as "YYYY-MM-DD HH:MM:SSZ" in UTC.
std::string utc_timestamp();

// The stamp for whole seconds since 1970-01-01 UTC; times before 1970 give
// 1970-01-01 00:00:00Z.
std::string format_utc(std::int64_t seconds);

// A copy of the ring, oldest first.
std::vector<std::string> recent_lines();

// The log file's path; none when the local data folder is unknown.
std::optional<std::filesystem::path> file_path();

// The "registros" folder beside the log file (not created here).
std::optional<std::filesystem::path> captures_dir();

// Keeps the 20 newest plain files of `dir`, deletes the others and stores how
// many of the kept ones are .json files in the capture count.
void prune_captures(const std::filesystem::path& dir);

// The count of the last pruning; read without the log mutex.
std::uint32_t capture_count();

namespace detail {
// Tests only: lets the writer write what it holds, then closes the file and
// empties the ring and the count.
void reset();
}  // namespace detail

}  // namespace torvi::log
