// Versions, the update check and the program's own documents.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace torvi::appupdate {

// What open_program_file opens: the file of that name beside the program
// when it exists, else the fallback address.
std::string program_file_target(std::string_view file_name, std::string_view fallback_address);

// Opens program_file_target() with the desktop's default handler. A failure
// to open is not reported: the user sees nothing happen, as with a browser
// that does not start.
void open_program_file(std::string_view file_name, std::string_view fallback_address);

// Where the source and its release files live; the notices document is
// fetched from there when it is not beside the program.
inline constexpr std::string_view source_repository = "https://torviserver.example/source";

// UiCommand::RunUpdate: installs the newer version found by the update
// check; nothing while none is known.
void run_update();

// True when the program's folder holds the uninstaller "unins000.exe" that
// its setup leaves: only such a copy may update itself.
bool find_uninstaller();

// The phone-app version that an AudioConfig datagram carries at byte 14
// (length) and 15.. (UTF-8); none when absent, empty or not valid UTF-8.
std::optional<std::string> hello_app_version(std::span<const std::uint8_t> datagram);

// major × 1,000,000 + minor × 1,000 + patch; parts that are not numbers count 0.
std::uint32_t version_code(std::string_view version);

// -1, 0 or 1 as `a` is lower than, equal to or higher than `b`, part by part.
int version_less(std::string_view a, std::string_view b);

}  // namespace torvi::appupdate
