// Processes and threads. Programs are always started with an argument list,
// never through a shell.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace torvi::platform {

std::optional<std::filesystem::path> exe_path();
std::optional<std::filesystem::path> exe_dir();

// Keeps freed blocks of up to 32 MiB in the heap for the next allocation
// instead of handing each back to the system: a file's chunk buffers are
// allocated on one thread and freed on another, and returning them made each
// new one fault in again page by page (the send thread's time halved). These
// are the thresholds glibc's own rule reaches once a 32 MiB block was freed;
// this sets them from the start. Called first thing in main.
void keep_freed_memory();

// Raises the process priority as far as the user may; failure is ignored.
void raise_process_priority();

// Names the calling thread. The kernel keeps 15 bytes; the full name stays
// available to the log through current_thread_name().
void set_thread_name(const std::string& name);
std::string current_thread_name();

// The platform's own long-lived threads run their bodies under the guard of
// the layers above, which they cannot see: the base installs it at load.
// The guard returns when the body does; with `restart` it runs it again after
// a failure. Without a guard the body runs bare.
using ThreadGuard = void (*)(const std::string& name, const std::function<void()>& body, bool restart);
void set_thread_guard(ThreadGuard guard);
void run_guarded(const std::string& name, const std::function<void()>& body, bool restart);

// Starts a program without waiting for it. The error is the system's text.
std::expected<void, std::string> spawn_detached(const std::string& program,
                                                const std::vector<std::string>& args);

// Runs a program and waits for it; the result is its exit code (128 + signal
// when it was killed).
std::expected<int, std::string> run_and_wait(const std::string& program,
                                             const std::vector<std::string>& args);

// Runs a program, waits for it and gives what it wrote on its standard
// output (at most 64 KiB) when it exited with 0; else the error or status.
std::expected<std::string, std::string> run_and_read(const std::string& program,
                                                     const std::vector<std::string>& args);

// Runs a program with administrator rights through pkexec and waits for it.
std::expected<int, std::string> run_elevated(const std::string& program,
                                             const std::vector<std::string>& args);

// Opens a web address, a file or a folder with the desktop's default handler
// and waits for the opener's verdict: its exit status, or its still running
// after `opener_grace` (it may run the program it found in the foreground).
// The error is the system's text or the exit status. A target is never
// taken as an option. Blocks: never call it on the core.
inline constexpr std::chrono::milliseconds opener_grace{5000};
std::expected<void, std::string> open_with_default(const std::string& target);

// Starts a program and waits for its exit status, or `grace` while it runs;
// a program still running then counts as exit status 0.
std::expected<int, std::string> run_and_wait_at_most(const std::string& program,
                                                     const std::vector<std::string>& args,
                                                     std::chrono::milliseconds grace);

// True when the process runs with administrator rights.
bool is_elevated();

}  // namespace torvi::platform
