#include "platform/camera.hpp"

#include "platform/process.hpp"

#include <array>
#include <cerrno>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace torvi::platform {

// The inotify descriptor is read on the watch's thread; follow() changes the
// watched file from any thread, which inotify allows.
struct OpenWatch::State {
    std::function<void()> changed;
    int inotify = -1;
    int stop = -1;
    std::mutex mu;
    int wd = -1;
    std::thread thread;

    void run() {
        alignas(inotify_event) std::array<char, 4096> buf{};
        pollfd fds[2] = {{inotify, POLLIN, 0}, {stop, POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents) return;
            const ssize_t n = ::read(inotify, buf.data(), buf.size());
            if (n <= 0) {
                if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
                return;
            }
            // One call for the whole batch: the receiver confirms with one scan.
            if (changed) changed();
        }
    }
};

OpenWatch::OpenWatch(std::function<void()> changed) : s_(std::make_unique<State>()) {
    s_->changed = std::move(changed);
    s_->inotify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    s_->stop = ::eventfd(0, EFD_CLOEXEC);
    if (s_->inotify < 0 || s_->stop < 0) return;
    try {
        // A failure ends the watch; the next device's watch is a new one.
        s_->thread = std::thread([s = s_.get()] {
            set_thread_name(camwatch_thread_name);
            run_guarded(camwatch_thread_name, [s] { s->run(); }, false);
        });
    } catch (const std::system_error&) {
    }
}

OpenWatch::~OpenWatch() {
    if (s_->thread.joinable()) {
        const std::uint64_t one = 1;
        (void)!::write(s_->stop, &one, sizeof one);
        s_->thread.join();
    }
    if (s_->inotify >= 0) ::close(s_->inotify);
    if (s_->stop >= 0) ::close(s_->stop);
}

bool OpenWatch::follow(const std::filesystem::path& file) {
    if (!s_->thread.joinable()) return false;
    std::lock_guard lk(s_->mu);
    if (s_->wd >= 0) (void)::inotify_rm_watch(s_->inotify, s_->wd);
    s_->wd = ::inotify_add_watch(s_->inotify, file.c_str(), IN_OPEN | IN_CLOSE);
    return s_->wd >= 0;
}

}  // namespace torvi::platform
