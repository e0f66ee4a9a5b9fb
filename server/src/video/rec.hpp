// Recording the webcam or the mirror to MP4 files under the Videos folder:
// start, the live status line, and the report when it is finished.
#pragma once

#include "base/appstate.hpp"
#include "base/i18n.hpp"
#include "video/mp4.hpp"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace torvi::rec {

inline constexpr std::string_view webcam_label = i18n::tr_noop("Webcam");
inline constexpr std::string_view mirror_label = i18n::tr_noop("Tela do celular");

struct Recording {
    std::filesystem::path dir;  // empty when no folder is known
    std::string base_name;
    mp4::Bytes sps, pps;
    std::optional<mp4::Mp4Writer> writer;
    std::vector<std::filesystem::path> files;
    std::optional<std::string> error;
    mp4::Clock::time_point start;
    std::uint64_t bytes_before = 0;
    std::uint32_t part_count = 0;
    int rotation = 0;  // degrees
    // Where each open file keeps the journal that lets the next start repair
    // it; empty: no journal (start_recording refuses to record without one).
    std::filesystem::path journal_dir;
    bool counted = false;  // made by start_recording: finish_all waits for it
};

// One per source, read by the core for each snapshot.
struct RecordingStatus {
    std::mutex mu;
    std::string text;
    bool recording = false;
};

inline RecordingStatus webcam_status;
inline RecordingStatus mirror_status;

// Where a recording reports, passed in by whoever starts the source: the
// toast (notify::build_toast), the transfer history (appstate::update_history),
// the activity feed (appstate::push_activity) and the size text
// (i18n::format_size_mib). An empty function is skipped; without a size text,
// sizes are shown in bytes.
struct Services {
    std::function<void(const std::string& title, const std::string& text, const std::string& attribution, bool silent)>
        toast;
    std::function<void(appstate::TransferRecord)> history;
    std::function<void(std::uint8_t kind, std::string text)> activity;
    std::function<std::string(std::uint64_t bytes)> size_text;
};

// The Videos folder's "Torvi" folder, or the temporary folder's when the
// Videos folder is missing; empty when neither is known.
std::filesystem::path recordings_dir();

// "<label> YYYY-MM-DD HH-MM-SS" for a local time.
std::string base_name(std::string_view translated_label, const std::tm& local);

// Nothing is written until a key frame with its parameter sets arrives.
Recording start_recording(std::string_view label, int rotation_degrees);

// With a recording, the live line; without one, only clears the flag.
void update_recording_status(RecordingStatus& slot, const Recording* r, const Services& services,
                             mp4::Clock::time_point now = mp4::Clock::now());

// Closes the current file and reports what was saved.
void finish_recording(RecordingStatus& slot, Recording r, std::string_view label, const Services& services);

// The folder of the journals of open files.
std::filesystem::path journals_dir();

// Indexes the files an earlier run left unfinished (its end was never
// reached) and says so in the log and the activity feed; one that no picture
// reached is removed, said in the log only. A journal whose file cannot be
// repaired is set aside, so it is tried once.
void repair_unfinished(const Services& services);

// How a source is asked, from any thread, to finish its recording now; given
// by whoever starts the source.
void on_finish_request(std::function<void()> ask);

// Asks every source to finish and waits until every recording that
// start_recording made has closed its file, at most `limit`. False when one
// was still open then.
bool finish_all(std::chrono::milliseconds limit);

}  // namespace torvi::rec
