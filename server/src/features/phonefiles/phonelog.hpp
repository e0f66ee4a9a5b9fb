// The phone's log records: filed in the records folder with a companion that
// holds the PC's log lines of the same minutes.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvi::phonelog {

inline constexpr std::int64_t max_start_ms = 253'402'300'799'999;  // 9999-12-31 23:59:59.999 UTC
inline constexpr double max_duration_s = 3600;
inline constexpr double default_duration_s = 60;

// What the companion says of the PC now.
struct Facts {
    bool usb_present = false;
    bool usb_internet = false;
    std::optional<std::string> output_device;
    std::int64_t utc_offset_s = 0;  // local minus UTC, whole quarter hours
};
Facts current_facts();

struct Places {
    std::optional<std::filesystem::path> records;
    std::vector<std::filesystem::path> logs;  // oldest generation first
};
Places default_places();

// Local minus UTC rounded to quarter hours, halves away from zero.
std::int64_t quarter_hours(std::int64_t offset_s);
// "UTC", "UTC−3", "UTC+5:30".
std::string offset_text(std::int64_t offset_s);

struct Span {
    std::int64_t start_ms = 0;
    std::int64_t end_ms = 0;
};
// The recording's span from its JSON; none unless the start and the
// duration are finite and in range.
std::optional<Span> recording_span(std::string_view json);

// The companion's text for the record `record_name`.
std::string companion_text(std::string_view record_name, std::string_view json, const Facts& facts,
                           const std::vector<std::filesystem::path>& logs);

// Moves the received record into the records folder, writes its companion
// and keeps the 20 newest files; the result is the record's new path or the
// error text. The activity line tells the user either way.
std::expected<std::filesystem::path, std::string> file_record(const std::filesystem::path& received,
                                                              const Facts& facts, const Places& places);

}  // namespace torvi::phonelog
