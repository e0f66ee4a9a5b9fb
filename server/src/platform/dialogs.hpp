// The desktop's file and folder choosers. Both block the calling thread
// until the user closes the dialog; the dialog itself runs on the GUI thread.
// Never call them from the GUI thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace torvi::platform {

// Existing files, in the order chosen; none when cancelled or when there is
// no GUI to show the dialog on.
std::optional<std::vector<std::filesystem::path>> choose_files(const std::string& title, const std::string& button);

// One folder; `start` is where the dialog opens when it is a folder.
std::optional<std::filesystem::path> choose_folder(const std::string& title, const std::string& button,
                                                   const std::optional<std::filesystem::path>& start);

}  // namespace torvi::platform
