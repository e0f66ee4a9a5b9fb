// A program the test runs on its GNOME session beside the server (a kit
// window, a player), ended by the test when it goes out of scope.
#pragma once

#include "gnome_session.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

namespace torvi::e2e {

class DesktopChild {
public:
    // `program` is a kit tool's name or a path; `env` adds or replaces variables.
    DesktopChild(const testx::GnomeSession& gnome, const std::string& program, std::vector<std::string> args,
                 const std::vector<std::string>& env = {}) {
        const auto tool = gnome.kit() / program;
        args.insert(args.begin(), std::filesystem::exists(tool) ? tool.string() : program);
        std::vector<std::string> vars = gnome.environment();
        vars.push_back("PATH=/usr/bin:/bin");
        for (const auto& kv : env) {
            const auto key = kv.substr(0, kv.find('=') + 1);
            std::erase_if(vars, [&](const std::string& v) { return v.rfind(key, 0) == 0; });
            vars.push_back(kv);
        }
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& v : vars) envp.push_back(v.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        if (::posix_spawnp(&pid_, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
    }
    ~DesktopChild() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int st = 0;
        ::waitpid(pid_, &st, 0);
    }
    DesktopChild(const DesktopChild&) = delete;
    DesktopChild& operator=(const DesktopChild&) = delete;

    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// Whether the kit window's log holds `needle` (a JSON fragment such as
// "\"ev\": \"active\"") within `limit`.
inline bool window_logged(const std::filesystem::path& log, const std::string& needle,
                          std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);)
            if (line.find(needle) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

}  // namespace torvi::e2e
