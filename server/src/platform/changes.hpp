// Notices that watched folders or the network adapters changed, for a thread
// that waits on a socket: a notice ends its wait, and it reads them without
// blocking.
#pragma once

#include <filesystem>
#include <map>
#include <vector>

namespace torvi::platform {

class WakeSignal;

struct Changes {
    bool folders = false;
    bool adapters = false;
};

class ChangeWatch {
public:
    // Either source may fail to open; its notices then never come.
    ChangeWatch();
    ~ChangeWatch();
    ChangeWatch(const ChangeWatch&) = delete;
    ChangeWatch& operator=(const ChangeWatch&) = delete;

    // Watches these folders instead of those before: files made, written,
    // moved or removed in them, and the folders themselves going. A missing
    // folder is watched through its nearest existing parent until it appears.
    // False when some folder cannot be watched.
    bool watch_folders(const std::vector<std::filesystem::path>& folders);
    // Links coming and going, addresses added and removed, routes changing.
    bool adapters_watched() const { return netlink_ >= 0; }

    // Notices also end the waits of `wake`; the reader must take() them.
    void ring(WakeSignal& wake) const;
    // What changed since the last call; never blocks.
    Changes take();

private:
    bool arm();

    int inotify_ = -1;
    int netlink_ = -1;
    std::vector<std::filesystem::path> folders_;
    std::map<std::filesystem::path, int> watches_;  // watched path → watch descriptor
};

}  // namespace torvi::platform
