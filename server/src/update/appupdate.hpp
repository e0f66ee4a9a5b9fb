// Versions, the update check and the program's own documents.
#pragma once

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

}  // namespace torvi::appupdate
