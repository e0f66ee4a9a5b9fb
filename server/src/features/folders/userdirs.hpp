// The names of the xdg-user-dirs folders kept current off the core: read at
// start and again whenever user-dirs.dirs changes, so that the snapshot and
// the commands find the Desktop or Pictures folder without opening a file.
#pragma once

#include <functional>
#include <string_view>

namespace torvi::userdirs {

// Its failure shows on the folders' cards until it reads the file again.
inline constexpr std::string_view watch_thread_name = "torvi-userdirs";

// Starts "torvi-userdirs", which sleeps until the file changes; false when
// the thread cannot start (the file is then read where a folder is needed).
// `before_reading` runs on it before each read.
bool start_watch(std::function<void()> before_reading = {});

}  // namespace torvi::userdirs
