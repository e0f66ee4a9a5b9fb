// The one thread that writes the program's own files (the settings, the log)
// in the order they were handed over, so that no caller waits on the disk.
#pragma once

#include <chrono>
#include <functional>

namespace torvi::filewriter {

// Runs `job` on the writer thread after every job handed over before it;
// returns at once. A job must not wait for the writer itself.
void post(std::function<void()> job);

// Waits until every job handed over before the call has run; false when
// `limit` runs out first (a disk that hangs) or when called from a job.
// The process end calls it; a normal return from main does too.
bool flush(std::chrono::milliseconds limit = std::chrono::seconds(3));

}  // namespace torvi::filewriter
