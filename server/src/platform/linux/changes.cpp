#include "platform/changes.hpp"

#include "platform/udp.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace torvi::platform {
namespace {

// Writes are seen when the file is closed: a package still being copied in
// is not read half-way.
constexpr std::uint32_t folder_events = IN_CREATE | IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                        IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

int open_netlink() {
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0) return -1;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    // Default routes decide which adapter carries the PC's own traffic.
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

ChangeWatch::ChangeWatch()
    : inotify_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)), netlink_(open_netlink()) {}

ChangeWatch::~ChangeWatch() {
    if (inotify_ >= 0) ::close(inotify_);
    if (netlink_ >= 0) ::close(netlink_);
}

bool ChangeWatch::watch_folders(const std::vector<fs::path>& folders) {
    folders_ = folders;
    return arm();
}

bool ChangeWatch::arm() {
    if (inotify_ < 0) return folders_.empty();
    bool all = true;
    std::map<fs::path, int> next;
    for (const auto& folder : folders_) {
        fs::path at = folder;
        int wd = -1;
        for (;;) {
            wd = ::inotify_add_watch(inotify_, at.c_str(), folder_events);
            if (wd >= 0 || (errno != ENOENT && errno != ENOTDIR) || at == at.parent_path()) break;
            at = at.parent_path();
        }
        if (wd < 0) {
            all = false;
            continue;
        }
        next[at] = wd;
    }
    // A watch left on a folder that moved away, or on a parent no longer needed.
    for (const auto& [path, wd] : watches_) {
        const bool kept = std::ranges::any_of(next, [wd = wd](const auto& e) { return e.second == wd; });
        if (!kept) (void)::inotify_rm_watch(inotify_, wd);
    }
    watches_ = std::move(next);
    return all;
}

void ChangeWatch::ring(WakeSignal& wake) const {
    for (const int fd : {inotify_, netlink_})
        if (fd >= 0) wake.also_.push_back(fd);
}

Changes ChangeWatch::take() {
    Changes c;
    if (inotify_ >= 0) {
        alignas(inotify_event) std::array<char, 4096> buf{};
        for (;;) {
            const ssize_t n = ::read(inotify_, buf.data(), buf.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf.data() + at);
                // A dropped watch says so after the event that dropped it.
                if (e->mask != IN_IGNORED) c.folders = true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        // A folder that appeared or went is watched anew.
        if (c.folders) (void)arm();
    }
    if (netlink_ >= 0) {
        std::array<char, 8192> buf{};
        for (;;) {
            const ssize_t n = ::recv(netlink_, buf.data(), buf.size(), MSG_DONTWAIT);
            if (n > 0) {
                c.adapters = true;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            // Notices lost to a full buffer are changes too.
            if (n < 0 && errno == ENOBUFS) {
                c.adapters = true;
                continue;
            }
            break;
        }
    }
    return c;
}

}  // namespace torvi::platform
