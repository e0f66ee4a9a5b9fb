// The PC diagnostics text that the user saves and sends to support.
#pragma once

#include "link/protocol.hpp"
#include "update/phone_app.hpp"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvi::diagpc {

// What the report says of the phone's UDP session.
struct SessionFacts {
    std::optional<std::string> app_version;
    protocol::AudioConfig config;
    float rtt_ms = 0;
    std::string capture_error;  // empty when none
    bool streaming = false;
    struct Capture {
        std::string device, format, period;
    };
    std::optional<Capture> capture;  // while the capture runs
};

// What the report takes from the moment and the process, apart from the state.
struct ReportContext {
    std::string generated;  // log::utc_timestamp()
    std::string system;     // the system's own name; empty when unknown
    std::optional<std::string> mic_status;
    std::vector<std::string> log_lines;
};
// Now, this system and the log's in-memory lines; no microphone status.
ReportContext current_context();

// The report, in Portuguese whatever the window's language; the microphone
// status goes just before the log section.
std::string pc_diagnostics_text(bool server_on, const std::optional<SessionFacts>& session,
                                const std::optional<std::string>& camera_status,
                                const std::optional<update::PhoneAppPackage>& offer, const ReportContext& context);

// "Torvi-diagnostico-PC-{}.txt" with the stamp's ":" and spaces made "-".
std::string file_name(std::string_view stamp);

// The Desktop folder when it exists, else the per-user temporary folder.
std::optional<std::filesystem::path> report_folder();
// The same folder's name for the window, with no file-system call while the
// user-dirs watch runs: the temporary folder is not made.
std::optional<std::filesystem::path> report_folder_shown();

// Writes the report to `folder` as file_name(stamp): created with mode 0600
// or replacing a plain file of that name, never through a link. The path,
// or the system's error text.
std::expected<std::filesystem::path, std::string> save_report(const std::filesystem::path& folder,
                                                              std::string_view stamp, std::string_view text);

}  // namespace torvi::diagpc

namespace torvi::diagpc {

// The number after `key` (written with its quotes and colon) in a JSON text,
// white space skipped; none when the key or a number is missing.
std::optional<double> json_number(std::string_view json, std::string_view key);

}  // namespace torvi::diagpc
