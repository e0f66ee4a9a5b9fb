// The program's own documents, and whether it may update itself.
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
inline constexpr std::string_view source_repository = TORVI_SOURCE_REPOSITORY;

// True when a setup program installed this copy: only such a copy may
// update itself.
bool find_uninstaller();

}  // namespace torvi::appupdate
