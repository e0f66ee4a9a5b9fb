#include "harness.hpp"

#include "build_paths.hpp"

#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace torvi::e2e {

// Compiled into this one file: the build folder is all that differs between
// two clones, so the other test files stay the same objects.
fs::path server_binary() { return torvi::build_paths::server_bin; }

fs::path program_copy(const fs::path& dir) {
    fs::create_directories(dir);
    const fs::path to = dir / "torvi-server";
    std::error_code ec;
    fs::create_hard_link(server_binary(), to, ec);
    if (ec) fs::copy_file(server_binary(), to);
    return to;
}

namespace {

int decode_status(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

pid_t spawn(const std::vector<std::string>& env, const std::vector<std::string>& args, const fs::path& out,
            const fs::path& err, const fs::path& program = server_binary()) {
    std::vector<std::string> argv_s{program.string()};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_copy = env;
    for (auto& e : env_copy) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int in = ::open("/dev/null", O_RDONLY);
        int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || o < 0 || e < 0) _exit(127);
        dup2(in, 0);
        dup2(o, 1);
        dup2(e, 2);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    return pid;
}

std::optional<int> wait_pid(pid_t pid, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return decode_status(status);
        if (r < 0) return std::nullopt;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(20ms);
    }
}

}  // namespace

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string command_output(const std::string& cmd) {
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

std::size_t count_of(const std::string& hay, const std::string& needle) {
    std::size_t n = 0;
    for (auto p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
    return n;
}

Sandbox::Sandbox() {
    std::string tmpl = (fs::temp_directory_path() / "torvi-e2e.XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    root_ = tmpl;
    for (const char* d : {"home", "config", "state", "cache", "data", "runtime"}) fs::create_directories(root_ / d);
    fs::permissions(root_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
}

Sandbox::~Sandbox() {
    std::error_code ec;
    fs::remove_all(root_, ec);
}

std::string Sandbox::read_log() const {
    return read_file(log_path());
}

std::vector<std::string> Sandbox::environment() const {
    std::vector<std::string> env;
    std::vector<std::pair<std::string, std::string>> ours = {
        {"HOME", (root_ / "home").string()},
        {"XDG_CONFIG_HOME", (root_ / "config").string()},
        {"XDG_STATE_HOME", (root_ / "state").string()},
        {"XDG_CACHE_HOME", (root_ / "cache").string()},
        {"XDG_DATA_HOME", (root_ / "data").string()},
        {"XDG_RUNTIME_DIR", (root_ / "runtime").string()},
        {"QT_QPA_PLATFORM", "offscreen"},
        {"QT_QUICK_BACKEND", "software"},
        {"LANGUAGE", "pt_BR"},
    };
    for (const auto& [k, v] : extra_env_) {
        std::erase_if(ours, [&k](const auto& kv) { return kv.first == k; });
        ours.emplace_back(k, v);
    }
    for (const auto& k : unset_env_) std::erase_if(ours, [&k](const auto& kv) { return kv.first == k; });
    for (char** e = environ; *e; ++e) {
        std::string kv(*e);
        std::string key = kv.substr(0, kv.find('='));
        bool replaced = false;
        for (const auto& [k, v] : ours) replaced = replaced || k == key;
        for (const auto& k : unset_env_) replaced = replaced || k == key;
        if (!replaced && key.rfind("XDG_", 0) != 0) env.push_back(kv);
    }
    for (const auto& [k, v] : ours) env.push_back(k + "=" + v);
    return env;
}

RunResult Sandbox::run(const std::vector<std::string>& args, std::chrono::milliseconds limit) const {
    static int counter = 0;
    ++counter;
    fs::path out = root_ / ("run" + std::to_string(counter) + ".out");
    fs::path err = root_ / ("run" + std::to_string(counter) + ".err");
    pid_t pid = spawn(environment(), args, out, err);
    RunResult r;
    auto code = wait_pid(pid, limit);
    if (!code) {
        kill(pid, SIGKILL);
        code = wait_pid(pid, 5s);
    }
    r.exit_code = code.value_or(-1);
    r.out = read_file(out);
    r.err = read_file(err);
    return r;
}

Server::Server(const Sandbox& box, std::vector<std::string> args, std::filesystem::path program) : box_(box) {
    pid_ = spawn(box.environment(), args, box.root() / "server.out", box.root() / "server.err",
                 program.empty() ? server_binary() : program);
}

Server::~Server() {
    stop();
}

bool Server::wait_for_log(const std::string& needle, std::chrono::milliseconds limit, std::size_t from) const {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        std::string log = box_.read_log();
        if (log.size() > from && log.find(needle, from) != std::string::npos) return true;
        if (kill(pid_, 0) != 0) return false;
        std::this_thread::sleep_for(25ms);
    }
    return false;
}

bool Server::running() {
    if (exit_code_) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exit_code_ = decode_status(status);
        return false;
    }
    return true;
}

std::optional<int> Server::wait_exit(std::chrono::milliseconds limit) {
    if (exit_code_) return exit_code_;
    exit_code_ = wait_pid(pid_, limit);
    return exit_code_;
}

void Server::stop() {
    if (pid_ <= 0 || exit_code_) return;
    kill(pid_, SIGTERM);
    if (!wait_exit(5s)) {
        kill(pid_, SIGKILL);
        wait_exit(5s);
    }
}

}  // namespace torvi::e2e
