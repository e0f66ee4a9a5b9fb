// The one thread that writes the program's own files (the settings, the log,
// a Forget's pairing store) in the order they were handed over, so that no
// caller waits on the disk.
#pragma once

#include <chrono>
#include <functional>
#include <string_view>

namespace torvi::filewriter {

// A job that throws is that thread's failure (worker::failure_of) until the
// next job handed over by post() goes through.
inline constexpr std::string_view writer_thread_name = "torvi-writer";

// Runs `job` on the writer thread after every job handed over before it;
// returns at once. A job must not wait for the writer itself.
void post(std::function<void()> job);
// The same for the log's own lines, which also report the writer's failure:
// their success does not end it.
void post_log(std::function<void()> job);

// Waits until every job handed over before the call has run; false when
// `limit` runs out first (a disk that hangs) or when called from a job.
// The process end calls it; a normal return from main does too.
bool flush(std::chrono::milliseconds limit = std::chrono::seconds(3));

}  // namespace torvi::filewriter
