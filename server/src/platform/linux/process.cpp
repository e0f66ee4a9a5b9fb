#include "platform/process.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace torvi::platform {
namespace {

thread_local std::string t_thread_name;

std::vector<char*> argv_of(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// posix_spawnp with stdin from /dev/null: helpers must never read our terminal.
std::expected<pid_t, std::string> start(const std::string& program, const std::vector<std::string>& args) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    auto argv = argv_of(program, args);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, program.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return std::unexpected(std::string(std::strerror(rc)));
    return pid;
}

std::expected<int, std::string> wait_for(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return std::unexpected(std::string(std::strerror(errno)));
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

std::optional<fs::path> exe_path() {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    if (ec || p.empty()) return std::nullopt;
    return p;
}

std::optional<fs::path> exe_dir() {
    auto p = exe_path();
    if (!p || !p->has_parent_path()) return std::nullopt;
    return p->parent_path();
}

void keep_freed_memory() {
    (void)mallopt(M_MMAP_THRESHOLD, 32 << 20);
    (void)mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

void raise_process_priority() {
    // Only root may go below 0; an ordinary user keeps the default, as allowed.
    (void)setpriority(PRIO_PROCESS, 0, -10);
}

void set_thread_name(const std::string& name) {
    t_thread_name = name;
    std::string cut = name.substr(0, 15);
    (void)pthread_setname_np(pthread_self(), cut.c_str());
}

namespace {
std::atomic<ThreadGuard> thread_guard{nullptr};
}  // namespace

void set_thread_guard(ThreadGuard guard) { thread_guard.store(guard); }

void run_guarded(const std::string& name, const std::function<void()>& body, bool restart) {
    if (const auto guard = thread_guard.load()) guard(name, body, restart);
    else body();
}

std::string current_thread_name() {
    if (!t_thread_name.empty()) return t_thread_name;
    char buf[16] = {};
    if (pthread_getname_np(pthread_self(), buf, sizeof buf) == 0) return buf;
    return {};
}

std::expected<void, std::string> spawn_detached(const std::string& program, const std::vector<std::string>& args) {
    auto pid = start(program, args);
    if (!pid) return std::unexpected(pid.error());
    // Reap it in the background so no zombie is left behind.
    std::thread([p = *pid] { (void)wait_for(p); }).detach();
    return {};
}

std::expected<int, std::string> run_and_wait(const std::string& program, const std::vector<std::string>& args) {
    auto pid = start(program, args);
    if (!pid) return std::unexpected(pid.error());
    return wait_for(*pid);
}

std::expected<std::string, std::string> run_and_read(const std::string& program,
                                                     const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(std::string(std::strerror(errno)));
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    auto argv = argv_of(program, args);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, program.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return std::unexpected(std::string(std::strerror(rc)));
    }
    std::string out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Past the limit the rest is read and dropped, so the program never blocks on a full pipe.
        if (out.size() < 65536) out.append(buf, std::min<std::size_t>(static_cast<std::size_t>(n), 65536 - out.size()));
    }
    ::close(fds[0]);
    const auto status = wait_for(pid);
    if (!status) return std::unexpected(status.error());
    if (*status != 0) return std::unexpected(program + ": " + std::to_string(*status));
    return out;
}

std::expected<int, std::string> run_elevated(const std::string& program, const std::vector<std::string>& args) {
    if (is_elevated()) return run_and_wait(program, args);
    std::vector<std::string> full{program};
    full.insert(full.end(), args.begin(), args.end());
    return run_and_wait("/usr/bin/pkexec", full);
}

std::expected<int, std::string> run_and_wait_at_most(const std::string& program, const std::vector<std::string>& args,
                                                     std::chrono::milliseconds grace) {
    auto pid = start(program, args);
    if (!pid) return std::unexpected(pid.error());
    // glibc 2.36 declares pidfd_open without C linkage; the call itself is plain.
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, *pid, 0));
    pollfd p{fd, POLLIN, 0};
    int ready = 0;
    if (fd >= 0) {
        while ((ready = ::poll(&p, 1, static_cast<int>(grace.count()))) < 0 && errno == EINTR) {
        }
        ::close(fd);
    }
    if (ready > 0) return wait_for(*pid);
    // Still running: it has found its program; reap it when it ends.
    std::thread([p = *pid] { (void)wait_for(p); }).detach();
    return 0;
}

std::expected<void, std::string> open_with_default(const std::string& target) {
    // xdg-open knows no "--": a relative name that begins with "-" would be read as an option.
    const auto rc = run_and_wait_at_most("xdg-open", {target.starts_with('-') ? "./" + target : target}, opener_grace);
    if (!rc) return std::unexpected(rc.error());
    if (*rc != 0) return std::unexpected("xdg-open: " + std::to_string(*rc));
    return {};
}

bool is_elevated() {
    return geteuid() == 0;
}

}  // namespace torvi::platform
