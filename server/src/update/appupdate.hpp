// The program's own documents, and whether it may update itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torvi::appupdate {

// Where the program's own documents are looked for, in order: beside the
// program, then the data folder an installed copy keeps them in
// (<prefix>/share/doc/torvi-server), found from the program's folder.
std::vector<std::filesystem::path> document_folders();

// What open_program_file opens: the file of that name in the first of the
// folders that holds it, else the fallback address.
std::string program_file_target(std::string_view file_name, std::string_view fallback_address,
                                std::span<const std::filesystem::path> folders);
std::string program_file_target(std::string_view file_name, std::string_view fallback_address);

// Opens program_file_target() with the desktop's default handler. A failure
// to open is not reported: the user sees nothing happen, as with a browser
// that does not start.
void open_program_file(std::string_view file_name, std::string_view fallback_address);

// The notices of the components on the web: a release file of the owner's
// repository; empty when the owner names none.
std::string notices_address();

// True when a setup program installed this copy: only such a copy may
// update itself.
bool find_uninstaller();

}  // namespace torvi::appupdate
