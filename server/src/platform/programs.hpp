// Other programs running in the user's session, as the volume mixer and the
// full-screen check name them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace torvi::platform {

std::uint32_t own_process_id();

// The file name of the program a process runs; none when it cannot be read
// (gone, or another user's).
std::optional<std::string> process_file_name(std::uint32_t pid);

}  // namespace torvi::platform
