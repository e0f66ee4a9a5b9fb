#include "platform/linux/user_dirs.hpp"

#include "platform/folders.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace torvi::platform {
namespace {

constexpr const char* file_name = "user-dirs.dirs";

using Entries = std::map<std::string, std::string>;

std::optional<fs::path> config_folder() { return known_folder(KnownFolder::RoamingAppData); }

// KEY="value" lines; the first line of a key counts.
Entries parse(const std::string& text) {
    Entries out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + at, end - at);
        at = end + 1;
        const auto eq = line.find('=');
        if (eq == std::string_view::npos || eq == 0 || line.front() == '#') continue;
        std::string_view v = line.substr(eq + 1);
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        out.emplace(std::string(line.substr(0, eq)), std::string(v));
    }
    return out;
}

// Nothing when the file is missing or not a plain file: a FIFO cannot block
// the open, and is not read. A link to a plain file is followed, as the
// user's own dotfiles may be links.
Entries read_entries(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {};
    struct stat st {};
    std::string text;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        std::array<char, 4096> buf{};
        for (;;) {
            const ssize_t n = ::read(fd, buf.data(), buf.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            text.append(buf.data(), static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return parse(text);
}

std::optional<std::string> find(const Entries& entries, const std::string& key) {
    const auto it = entries.find(key);
    if (it == entries.end()) return std::nullopt;
    return it->second;
}

struct Copy {
    const void* owner = nullptr;
    fs::path file;
    Entries entries;
    std::map<fs::path, bool> present;  // the user-dirs folders at the last look
};

// Never destroyed: the watch's thread may outlive the program's static objects.
struct Kept {
    std::mutex mu;
    std::optional<Copy> copy;
};
Kept& kept() {
    static Kept* k = new Kept;
    return *k;
}

}  // namespace

std::optional<std::string> user_dirs::value(const std::string& key) {
    const auto cfg = config_folder();
    if (!cfg) return std::nullopt;
    const fs::path file = *cfg / file_name;
    {
        Kept& k = kept();
        std::lock_guard lk(k.mu);
        if (k.copy && k.copy->file == file) return find(k.copy->entries, key);
    }
    return find(read_entries(file), key);
}

std::optional<bool> user_dirs::present(const fs::path& folder) {
    const auto cfg = config_folder();
    if (!cfg) return std::nullopt;
    Kept& k = kept();
    std::lock_guard lk(k.mu);
    if (!k.copy || k.copy->file != *cfg / file_name) return std::nullopt;
    const auto it = k.copy->present.find(folder);
    if (it == k.copy->present.end()) return std::nullopt;
    return it->second;
}

namespace {

// Writes are seen when the file is closed; a rename over it, as editors and
// xdg-user-dirs-update do, is seen at its folder.
constexpr std::uint32_t watch_events = IN_CREATE | IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                       IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// A user-dirs folder that is there is watched for its going; one that is not,
// at its nearest existing parent for the next step of its path appearing or
// the parent going. Files made in the folders wake nobody.
constexpr std::uint32_t gone_events = IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_MASK_ADD;
constexpr std::uint32_t made_events = gone_events | IN_CREATE | IN_MOVED_TO;

// Every event waiting on the inotify descriptor `fd`; never blocks.
template <class OnEvent>
void each_event(int fd, OnEvent&& on_event) {
    alignas(inotify_event) std::array<char, 4096> buf{};
    for (;;) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buf.data() + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            on_event(*e);
        }
    }
}

constexpr KnownFolder user_folders[] = {KnownFolder::Downloads, KnownFolder::Pictures, KnownFolder::Videos,
                                        KnownFolder::Desktop};

}  // namespace

struct UserDirsWatch::Impl {
    int inotify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    int stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    fs::path folder;
    int wd = -1;
    bool on_folder = false;  // else on its nearest existing parent, until it appears
    // The user-dirs folders' own watches, apart so that a folder shared with
    // the config folder's watch does not mix their events.
    int presence = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    std::map<int, std::vector<std::string>> awaited;  // watch → names whose making counts; none: its going

    void watch_presence(const std::vector<fs::path>& folders) {
        if (presence < 0) return;
        for (const auto& [w, names] : awaited) (void)::inotify_rm_watch(presence, w);
        awaited.clear();
        for (const auto& f : folders) {
            for (int tries = 0; tries < 16; ++tries) {
                const int self = ::inotify_add_watch(presence, f.c_str(), gone_events);
                if (self >= 0) {
                    awaited.try_emplace(self);
                    break;
                }
                fs::path at = f;
                std::string next;
                int w = -1;
                while (w < 0 && at != at.parent_path()) {
                    next = at.filename().string();
                    at = at.parent_path();
                    w = ::inotify_add_watch(presence, at.c_str(), made_events);
                    if (w < 0 && errno != ENOENT && errno != ENOTDIR) break;
                }
                if (w < 0) break;
                awaited[w].push_back(next);
                // Made after its own watch failed and before the parent's began.
                std::error_code ec;
                if (!fs::is_directory(at / next, ec)) break;
            }
        }
    }

    // Whether a user-dirs folder may have come or gone.
    bool take_presence() {
        bool changed = false;
        each_event(presence, [&](const inotify_event& e) {
            const auto it = awaited.find(e.wd);
            if (e.mask & IN_Q_OVERFLOW)
                changed = true;
            else if (it == awaited.end() || (e.mask & IN_IGNORED))
                return;
            else if (e.mask & (IN_DELETE_SELF | IN_MOVE_SELF))
                changed = true;
            else if (e.len > 0 && std::ranges::find(it->second, std::string_view(e.name)) != it->second.end())
                changed = true;
        });
        return changed;
    }

    // The config folder, or while it is missing its nearest existing parent.
    void arm() {
        fs::path at;
        int next = -1;
        for (int tries = 0; tries < 16; ++tries) {
            if (next >= 0 && next != wd) (void)::inotify_rm_watch(inotify, next);
            at = folder;
            for (;;) {
                next = ::inotify_add_watch(inotify, at.c_str(), watch_events);
                if (next >= 0 || (errno != ENOENT && errno != ENOTDIR) || at == at.parent_path()) break;
                at = at.parent_path();
            }
            if (next < 0 || at == folder) break;
            // A folder made on the way after its watch failed and before the
            // parent's began sent no notice to either.
            const fs::path rel = folder.lexically_relative(at);
            std::error_code ec;
            if (rel.empty() || !fs::is_directory(at / *rel.begin(), ec)) break;
        }
        // The same folder keeps its descriptor.
        if (wd >= 0 && wd != next) (void)::inotify_rm_watch(inotify, wd);
        wd = next;
        on_folder = next >= 0 && at == folder;
    }

    // Whether the events waiting may have changed the file.
    bool take() {
        bool changed = false, again = false;
        each_event(inotify, [&](const inotify_event& e) {
            if (e.mask & IN_Q_OVERFLOW) {
                changed = again = true;
            } else if (e.wd != wd) {
                return;  // of a watch already replaced
            } else if (e.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
                changed = again = true;
            } else if (!on_folder) {
                again = true;  // something appeared on the way to the folder
            } else if (e.len > 0 && std::string_view(e.name) == file_name) {
                changed = true;
            }
        });
        if (again) {
            const bool was = on_folder;
            arm();
            changed = changed || (on_folder && !was);
        }
        return changed;
    }
};

UserDirsWatch::UserDirsWatch() : impl_(std::make_unique<Impl>()) {
    if (auto cfg = config_folder()) impl_->folder = *cfg;
    if (impl_->inotify >= 0 && !impl_->folder.empty()) impl_->arm();
}

UserDirsWatch::~UserDirsWatch() {
    {
        Kept& k = kept();
        std::lock_guard lk(k.mu);
        if (k.copy && k.copy->owner == this) k.copy.reset();
    }
    if (impl_->inotify >= 0) ::close(impl_->inotify);
    if (impl_->presence >= 0) ::close(impl_->presence);
    if (impl_->stop >= 0) ::close(impl_->stop);
}

void UserDirsWatch::reload() {
    if (impl_->folder.empty()) return;
    Copy fresh{this, impl_->folder / file_name, {}, {}};
    fresh.entries = read_entries(fresh.file);
    Kept& k = kept();
    {
        std::lock_guard lk(k.mu);
        // The last look stands until the new names are looked at.
        if (k.copy && k.copy->owner == this) fresh.present = std::move(k.copy->present);
        k.copy = std::move(fresh);
    }
    std::vector<fs::path> folders;
    for (const auto which : user_folders)
        if (auto f = known_folder(which)) folders.push_back(std::move(*f));
    // Watched before the look, so that a change right after it is not missed.
    impl_->watch_presence(folders);
    std::map<fs::path, bool> present;
    for (const auto& f : folders) {
        std::error_code ec;
        present[f] = fs::is_directory(f, ec);
    }
    std::lock_guard lk(k.mu);
    if (k.copy && k.copy->owner == this) k.copy->present = std::move(present);
}

bool UserDirsWatch::wait() {
    if (impl_->wd < 0 || impl_->stop < 0) return false;
    for (;;) {
        std::array<pollfd, 3> fds{
            {{impl_->inotify, POLLIN, 0}, {impl_->stop, POLLIN, 0}, {impl_->presence, POLLIN, 0}}};
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (fds[1].revents) return false;
        // Both are drained: a change of either reloads all.
        const bool folders = fds[2].revents && impl_->take_presence();
        if (impl_->take() || folders) return true;
        if (impl_->wd < 0) return false;
    }
}

void UserDirsWatch::stop() {
    const std::uint64_t one = 1;
    if (impl_->stop >= 0) (void)!::write(impl_->stop, &one, sizeof one);
}

}  // namespace torvi::platform
