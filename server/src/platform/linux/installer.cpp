#include "platform/installer.hpp"

namespace torvi::platform {

bool installed_by_setup() { return false; }

bool start_setup(const std::filesystem::path&, std::string_view) { return false; }

}  // namespace torvi::platform
