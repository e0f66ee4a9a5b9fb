// Replacing the installed program with a newer setup.
#pragma once

#include <filesystem>
#include <string_view>

namespace torvi::platform {

// Whether a setup program installed this copy, so that a newer setup may
// replace it. Linux installs come from packages, updated by the system's
// package manager: never.
bool installed_by_setup();

// Starts a verified setup with its parameters; false when it did not start.
bool start_setup(const std::filesystem::path& setup, std::string_view parameters);

}  // namespace torvi::platform
