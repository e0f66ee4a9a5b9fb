// The level a phone call lowered the speakers from, kept on disk while the
// duck is in force: a run that cannot give it back (killed, or the sound
// server gone at its end) leaves it to the next start.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace torvi::duckstate {

struct Saved {
    std::string sink;  // the output the call lowered
    float level = 1.0f;
};

// $XDG_STATE_HOME/Torvi/ducked-volume; empty without a state folder.
std::filesystem::path default_path();

// What an earlier run left there; none when nothing is. A file that does not
// read as one is removed, with a log line.
std::optional<Saved> load(const std::filesystem::path& path);

// Replaces the file as a whole through a temporary file created exclusively:
// never through a link, and never a FIFO that could block the write.
std::expected<void, std::string> save(const std::filesystem::path& path, const Saved& saved);

void remove(const std::filesystem::path& path);

}  // namespace torvi::duckstate
