// A private PulseAudio daemon for one test: its own folder, a native socket
// there, and the sinks the test's script loads. Sets PULSE_SERVER for the
// process while it lives.
#pragma once

#include "need.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace torvi::testing {

class PulseDaemon {
public:
    // `script` holds the lines after the native-protocol module.
    explicit PulseDaemon(const std::string& script) {
        char tmpl[] = "/tmp/torvi-pulse.XXXXXX";
        if (!::mkdtemp(tmpl)) {
            why_ = "mkdtemp failed";
            return;
        }
        dir_ = tmpl;
        std::ofstream(dir_ / "pa.pa") << "load-module module-native-protocol-unix socket=" << (dir_ / "native").string()
                                      << " auth-anonymous=1\n"
                                      << script;
        const std::string d = dir_.string();
        std::vector<std::string> env{"HOME=" + d, "PULSE_RUNTIME_PATH=" + d + "/run", "PULSE_STATE_PATH=" + d + "/state",
                                     "PATH=/usr/bin:/bin"};
        std::vector<std::string> args{"pulseaudio",     "--daemonize=no", "--exit-idle-time=-1", "--system=false",
                                      "-n",             "-F",             d + "/pa.pa",          "--realtime=no",
                                      "--high-priority=no", "--log-target=file:" + d + "/pa.log"};
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        if (!torvi::testx::on_path("pactl")) {
            missing_ = true;
            why_ = "pactl (package pulseaudio-utils) is not installed";
            return;
        }
        if (::posix_spawnp(&pid_, "pulseaudio", nullptr, nullptr, argv.data(), envp.data()) != 0) {
            pid_ = -1;
            missing_ = true;
            why_ = "pulseaudio (package pulseaudio) is not installed";
            return;
        }
        server_ = "unix:" + (dir_ / "native").string();
        const auto end = std::chrono::steady_clock::now() + torvi::testx::start_deadline;
        while (std::chrono::steady_clock::now() < end) {
            if (std::filesystem::exists(dir_ / "native") && run({"pactl", "info"}) == 0) {
                ::setenv("PULSE_SERVER", server_.c_str(), 1);
                ok_ = true;
                return;
            }
            int st = 0;
            if (::waitpid(pid_, &st, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::ifstream log(dir_ / "pa.log");
        const std::string said{std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()};
        why_ = (pid_ < 0 ? std::string("pulseaudio exited before it answered")
                         : "pulseaudio did not answer within " + std::to_string(torvi::testx::start_deadline.count()) +
                               " s") +
               "; its log ends: " + said.substr(said.size() > 600 ? said.size() - 600 : 0);
    }
    ~PulseDaemon() {
        if (ok_) ::unsetenv("PULSE_SERVER");
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int st = 0;
            ::waitpid(pid_, &st, 0);
        }
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    PulseDaemon(const PulseDaemon&) = delete;
    PulseDaemon& operator=(const PulseDaemon&) = delete;

    bool ok() const { return ok_; }
    const std::string& why() const { return why_; }
    // pulseaudio is not installed: the only reason to skip.
    bool missing() const { return missing_; }
    const std::string& server() const { return server_; }
    pid_t pid() const { return pid_; }

    // A pulseaudio-utils command against this daemon; its exit code.
    int run(std::vector<std::string> args) const {
        const pid_t p = start(std::move(args));
        if (p < 0) return -1;
        int st = 0;
        ::waitpid(p, &st, 0);
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }

    // A sink's volume in percent as pactl reports it; -1 when unread.
    int sink_percent(const std::string& sink) const {
        const std::string cmd = "PULSE_SERVER='" + server_ + "' pactl get-sink-volume '" + sink + "' 2>/dev/null";
        std::string out;
        if (FILE* p = ::popen(cmd.c_str(), "r")) {
            char buf[512];
            while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
            ::pclose(p);
        }
        const auto pc = out.find('%');
        if (pc == std::string::npos) return -1;
        const auto from = out.find_last_of(' ', pc);
        return std::atoi(out.c_str() + (from == std::string::npos ? 0 : from + 1));
    }

    // Whether the sink's volume reaches `percent` within `within`.
    bool sink_reaches(const std::string& sink, int percent, std::chrono::seconds within) const {
        const auto end = std::chrono::steady_clock::now() + within;
        while (std::chrono::steady_clock::now() < end) {
            if (sink_percent(sink) == percent) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // The same, not waited for; `input` becomes its standard input.
    pid_t start(std::vector<std::string> args, const std::string& input = "/dev/null") const {
        std::vector<std::string> env{"PULSE_SERVER=" + server_, "HOME=" + dir_.string(), "PATH=/usr/bin:/bin"};
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, input.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        pid_t p = -1;
        const int rc = ::posix_spawnp(&p, argv[0], &fa, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&fa);
        return rc == 0 ? p : -1;
    }

    static void stop(pid_t p) {
        if (p <= 0) return;
        ::kill(p, SIGTERM);
        int st = 0;
        ::waitpid(p, &st, 0);
    }

private:
    std::filesystem::path dir_;
    std::string server_;
    std::string why_;
    pid_t pid_ = -1;
    bool ok_ = false, missing_ = false;
};

}  // namespace torvi::testing
