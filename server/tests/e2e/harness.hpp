// Starts the real torvi-server with every XDG folder in a fresh temporary
// folder and the offscreen Qt platform, and reads what it leaves behind.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace torvi::e2e {

// The torvi-server binary the build made.
std::filesystem::path server_binary();
// The server's binary in `dir`, a folder of the test's own, which becomes
// the program's folder: nothing else writes in it.
std::filesystem::path program_copy(const std::filesystem::path& dir);

struct RunResult {
    int exit_code = -1;  // 128 + signal when killed
    std::string out;
    std::string err;
};

class Sandbox {
public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path config_dir() const { return root_ / "config" / "Torvi"; }
    std::filesystem::path state_dir() const { return root_ / "state" / "Torvi"; }
    std::filesystem::path log_path() const { return state_dir() / "torvi-server.log"; }
    std::string read_log() const;

    // Environment for a child: the XDG folders of this sandbox over the caller's environment.
    std::vector<std::string> environment() const;
    // A variable for the children that wins over the sandbox's own (QT_QPA_PLATFORM, DISPLAY).
    void set_env(std::string key, std::string value) { extra_env_.emplace_back(std::move(key), std::move(value)); }
    // A variable the children must not see at all, whether ours or the caller's.
    void unset_env(std::string key) { unset_env_.push_back(std::move(key)); }

    // Runs the program to its end (killed after `limit`).
    RunResult run(const std::vector<std::string>& args,
                  std::chrono::milliseconds limit = std::chrono::seconds(30)) const;

private:
    std::filesystem::path root_;
    std::vector<std::pair<std::string, std::string>> extra_env_;
    std::vector<std::string> unset_env_;
};

// A server that keeps running until stop() or destruction.
class Server {
public:
    // `program` replaces the built server, as a copy of it elsewhere.
    Server(const Sandbox& box, std::vector<std::string> args = {}, std::filesystem::path program = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Waits until the log holds `needle` (after `from` bytes); false on time-out or exit.
    bool wait_for_log(const std::string& needle, std::chrono::milliseconds limit = std::chrono::seconds(20),
                      std::size_t from = 0) const;
    bool wait_ready() const { return wait_for_log("[UI] pronto"); }
    bool running();
    // Waits for the process to end on its own; its exit code, or none on time-out.
    std::optional<int> wait_exit(std::chrono::milliseconds limit);
    void stop();
    pid_t pid() const { return pid_; }

private:
    const Sandbox& box_;
    pid_t pid_ = -1;
    std::optional<int> exit_code_;
};

std::string read_file(const std::filesystem::path& p);
// A shell command's standard output, run to its end.
std::string command_output(const std::string& cmd);
// How many times `needle` occurs in `hay`, overlaps included.
std::size_t count_of(const std::string& hay, const std::string& needle);

}  // namespace torvi::e2e
