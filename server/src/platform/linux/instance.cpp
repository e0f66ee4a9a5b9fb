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
#include <sys/stat.h>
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
    LinuxSingleInstance(bool first, int lock_fd, std::string sock_path, std::string lock_path)
        : first_(first), lock_fd_(lock_fd), sock_path_(std::move(sock_path)), lock_path_(std::move(lock_path)) {}

    ~LinuxSingleInstance() override {
        if (lock_fd_ >= 0) ::close(lock_fd_);
    }
    LinuxSingleInstance(const LinuxSingleInstance&) = delete;
    LinuxSingleInstance& operator=(const LinuxSingleInstance&) = delete;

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

    void end() override {
        if (lock_fd_ < 0) return;
        // The socket first: once the lock file is gone a new instance may
        // take a lock of its own and bind its socket at that name.
        if (!sock_path_.empty()) ::unlink(sock_path_.c_str());
        ::unlink(lock_path_.c_str());
        ::close(lock_fd_);
        lock_fd_ = -1;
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
    int lock_fd_;  // held open: the lock lasts as long as the descriptor
    std::string sock_path_;
    std::string lock_path_;
};

// Whether `fd` is the file named `path` now, not one removed from there.
bool still_named(int fd, const std::string& path) {
    struct stat held {}, named {};
    return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

}  // namespace

std::unique_ptr<SingleInstance> acquire_single_instance(const char* name) {
    auto dir = runtime_folder();
    if (!dir) return std::make_unique<LinuxSingleInstance>(true, -1, "", "");
    const std::string base = (*dir / name).string(), sock = base + ".sock", lock = base + ".lock";
    // An ending instance removes the lock file before it lets the lock go:
    // a lock that comes on a file no longer at its name is let go and the
    // file at the name is taken instead.
    for (int tries = 0; tries < 16; ++tries) {
        const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return std::make_unique<LinuxSingleInstance>(true, -1, sock, lock);
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            // Refused for another reason than another instance's hold: carry
            // on as the first instance.
            const bool held_elsewhere = errno == EWOULDBLOCK;
            ::close(fd);
            return std::make_unique<LinuxSingleInstance>(!held_elsewhere, -1, sock, lock);
        }
        if (still_named(fd, lock)) return std::make_unique<LinuxSingleInstance>(true, fd, sock, lock);
        ::close(fd);
    }
    return std::make_unique<LinuxSingleInstance>(true, -1, sock, lock);
}

}  // namespace torvi::platform
