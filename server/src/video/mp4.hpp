// MP4 files of the phone's H.264 stream as it arrived: no re-encoding, one
// video track, the index written when a file is closed.
#pragma once

#include "base/i18n.hpp"
#include "link/protocol.hpp"
#include "platform/files.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace torvi::rec {
struct Recording;
}

namespace torvi::mp4 {

using protocol::Bytes;
using protocol::ByteView;
using Clock = std::chrono::steady_clock;

inline constexpr std::uint32_t timescale = 90000;
inline constexpr std::size_t buffer_size = 1 << 20;
inline constexpr std::uint64_t mdat_start = 32;
inline constexpr std::uint64_t samples_start = 48;
// A file whose mdat grows past this is continued in a new part at the next key frame.
inline constexpr std::uint64_t part_limit = 3'900'000'000ull;
// Samples stay in the buffer at most this long.
inline constexpr auto flush_interval = std::chrono::seconds(2);

struct Sample {
    std::uint32_t size = 0;      // in the file, length prefixes included
    std::uint32_t duration = 0;  // in 1/90000 s; 0 until the next sample
    bool key = false;
};

struct Mp4Writer {
    platform::File file;
    Bytes buffer;  // what is not in the file yet, at most buffer_size
    std::filesystem::path path;
    std::vector<Sample> samples;
    std::vector<std::uint64_t> chunk_offsets;
    Bytes sps, pps;
    std::uint32_t width = 0, height = 0;
    int rotation = 0;
    std::uint64_t position = samples_start;
    std::optional<Clock::time_point> last_sample_time;
    // What the next start needs to index the file should it never be
    // finished: the parameter sets, then one entry per sample written.
    platform::File journal;
    std::filesystem::path journal_path;
    Bytes journal_buffer;  // entries whose samples are not all in the file yet
    Clock::time_point flushed_at;
};

// Why a recording was not started: its journal could not be created.
inline constexpr std::string_view no_journal = i18n::tr_noop("sem diário de recuperação ({})");

// Creates or empties the file and writes ftyp and the mdat header, both on
// the disk before it returns, as is the journal's head (in `journal_dir`,
// under a name of its own; empty: no journal): an end at any instant leaves
// what the next start can judge. A journal that cannot be created fails it.
std::expected<Mp4Writer, std::string> create_writer(const std::filesystem::path& path, ByteView sps, ByteView pps,
                                                    std::uint32_t width, std::uint32_t height, int rotation,
                                                    const std::filesystem::path& journal_dir = {});

// One access unit into the recording's files, opening and closing them as
// needed; errors are kept in the recording.
void write_access_unit(rec::Recording& r, ByteView access_unit, std::uint32_t width, std::uint32_t height,
                       Clock::time_point now = Clock::now());

// Closes the recording's current file, if any.
void finish(rec::Recording& r);

struct Repaired {
    enum class Kind {
        none,     // the file was gone or finished after all: only its journal is removed
        indexed,  // the file plays to its last whole sample
        removed,  // no picture had reached the file: it is removed with its journal
    };
    Kind kind = Kind::none;
    std::filesystem::path file;
};

// A file that was never finished, as its journal tells: indexed to its last
// whole sample and its journal removed. An error text when it could not be
// repaired; the journal is then left where it is.
std::expected<Repaired, std::string> repair(const std::filesystem::path& journal);

// The NAL units of an Annex-B stream, without their start codes.
std::vector<ByteView> split_nal_units(ByteView stream);

Bytes build_moov(const Mp4Writer& w, std::uint64_t duration);

}  // namespace torvi::mp4
