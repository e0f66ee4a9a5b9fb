// The names of the xdg-user-dirs folders kept current off the core: read at
// start and again whenever user-dirs.dirs changes, so that the snapshot and
// the commands find the Desktop or Pictures folder without opening a file.
#pragma once

namespace torvi::userdirs {

// Starts "torvi-userdirs", which sleeps until the file changes; false when
// the thread cannot start (the file is then read where a folder is needed).
bool start_watch();

}  // namespace torvi::userdirs
