#include "platform/instance.hpp"

#include "platform/folders.hpp"
#include "platform/process.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace torvi::platform {
namespace {

constexpr char show_request[] = "show\n";

bool fill_addr(const std::string& path, sockaddr_un& addr) {
    if (path.size() >= sizeof(addr.sun_path)) return false;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

class LinuxSingleInstance final : public SingleInstance {
public:
    LinuxSingleInstance(bool first, int lock_fd, std::string sock_path)
        : first_(first), lock_fd_(lock_fd), sock_path_(std::move(sock_path)) {}

    // The lock is held for the life of the process, so the descriptor is kept open.
    ~LinuxSingleInstance() override = default;

    bool is_first() const override { return first_; }

    void listen(std::function<void()> on_show) override {
        if (!first_ || sock_path_.empty()) return;
        sockaddr_un addr{};
        if (!fill_addr(sock_path_, addr)) return;
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return;
        // We hold the lock, so a socket file left here belongs to a dead instance.
        ::unlink(sock_path_.c_str());
        if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) {
            ::close(fd);
            return;
        }
        std::thread([fd, on_show = std::move(on_show)] {
            set_thread_name(instance_thread_name);
            run_guarded(instance_thread_name, [&] { serve(fd, on_show); }, true);
        }).detach();
    }

    bool request_show() override {
        if (first_ || sock_path_.empty()) return false;
        sockaddr_un addr{};
        if (!fill_addr(sock_path_, addr)) return false;
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                  ::write(fd, show_request, sizeof show_request - 1) == static_cast<ssize_t>(sizeof show_request - 1);
        ::close(fd);
        return ok;
    }

private:
    // Each same-user "show" asks for the window; a read error ends the listener.
    static void serve(int fd, const std::function<void()>& on_show) {
        for (;;) {
            int c = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                return;
            }
            ucred cred{};
            socklen_t len = sizeof cred;
            bool same_user = getsockopt(c, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
            char buf[16] = {};
            ssize_t n = 0;
            pollfd p{c, POLLIN, 0};
            if (same_user && poll(&p, 1, 2000) == 1) n = ::read(c, buf, sizeof buf - 1);
            ::close(c);
            if (same_user && n == static_cast<ssize_t>(sizeof show_request - 1) && std::memcmp(buf, show_request, n) == 0 &&
                on_show)
                on_show();
        }
    }

    bool first_;
    [[maybe_unused]] int lock_fd_;  // held open: the lock lasts as long as the process
    std::string sock_path_;
};

}  // namespace

std::unique_ptr<SingleInstance> acquire_single_instance(const char* name) {
    auto dir = runtime_folder();
    if (!dir) return std::make_unique<LinuxSingleInstance>(true, -1, "");
    std::string base = (*dir / name).string();
    int fd = ::open((base + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return std::make_unique<LinuxSingleInstance>(true, -1, base + ".sock");
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return std::make_unique<LinuxSingleInstance>(true, fd, base + ".sock");
    bool held_elsewhere = errno == EWOULDBLOCK;
    if (!held_elsewhere) {
        // The lock could not be taken for another reason: carry on as the first instance.
        ::close(fd);
        return std::make_unique<LinuxSingleInstance>(true, -1, base + ".sock");
    }
    ::close(fd);
    return std::make_unique<LinuxSingleInstance>(false, -1, base + ".sock");
}

}  // namespace torvi::platform
