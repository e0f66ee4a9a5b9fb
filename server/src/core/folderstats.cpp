#include "core/folderstats.hpp"

#include "ui/lists.hpp"

#include "base/appstate.hpp"
#include "base/i18n.hpp"
#include "desktop/monitor.hpp"
#include "link/linkcore.hpp"
#include "platform/folders.hpp"
#include "platform/process.hpp"

#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace torvi::main {

DefaultFolders default_folders() {
    // The temporary folder is already this program's own (0700, ours).
    const auto tmp = platform::temp_folder().value_or(std::filesystem::path());
    DefaultFolders f;
    const auto downloads = platform::known_folder(platform::KnownFolder::Downloads);
    f.received = downloads ? *downloads / "Torvi" : tmp / "Torvi";
    const auto pictures = platform::known_folder(platform::KnownFolder::Pictures);
    f.backup = pictures ? *pictures / "Torvi Backup" : f.received / "Torvi Backup";
    f.work = tmp;
    return f;
}

std::optional<std::filesystem::path> existing_folder(const std::optional<std::filesystem::path>& path) {
    if (!path) return std::nullopt;
    std::error_code ec;
    const auto st = std::filesystem::symlink_status(*path, ec);
    if (ec || st.type() != std::filesystem::file_type::directory) return std::nullopt;
    return path;
}

WalkResult walk_folder(const fs::path& folder, bool recursive, std::uint64_t limit) {
    WalkResult r;
    std::vector<fs::path> stack{folder};
    while (!stack.empty()) {
        const fs::path dir = std::move(stack.back());
        stack.pop_back();
        std::error_code ec;
        fs::directory_iterator it(dir, ec);
        if (ec) continue;
        for (const fs::directory_iterator end; it != end; it.increment(ec)) {
            if (ec) break;
            const auto& entry = *it;
            std::error_code sec;
            const auto st = entry.symlink_status(sec);
            if (sec) continue;
            if (st.type() == fs::file_type::directory) {
                if (recursive) stack.push_back(entry.path());
                continue;
            }
            const std::string name = linkcore::from_utf8_lossy(std::string_view(entry.path().filename().native()));
            if (name.ends_with(".part")) continue;
            std::uint64_t size = 0;
            if (st.type() == fs::file_type::regular) {
                const auto n = entry.file_size(sec);
                if (!sec) size = n;
            }
            ++r.files;
            r.bytes += size;
            if (r.files > limit) return r;
        }
    }
    return r;
}

namespace {

std::string summary(const WalkResult& w, std::string_view empty) {
    if (w.files == 0) return i18n::tr(empty);
    const std::string size = ui::format_size_mib(w.bytes);
    if (w.files == 1) return i18n::tr_fill("1 arquivo · {}", size);
    return i18n::tr_fill("{} arquivos · {}", w.files, size);
}
}  // namespace

std::string received_summary(const WalkResult& w) { return summary(w, i18n::tr_noop("vazia")); }
std::string backup_summary(const WalkResult& w) { return summary(w, i18n::tr_noop("nenhuma foto ainda")); }

bool same_folder(const fs::path& a, const fs::path& b) {
    auto parts = [](const fs::path& p) {
        std::vector<fs::path> v;
        for (const auto& c : p)
            if (!c.empty()) v.push_back(c);
        return v;
    };
    return parts(a) == parts(b);
}

namespace {

using Clock = std::chrono::steady_clock;

struct Worker {
    std::shared_ptr<link::LinkState> link;
    std::shared_ptr<PcInfoState> state;
    std::shared_ptr<platform::MonitorSystem> monitors;
    PcInfoTimings timings;
    std::optional<Clock::time_point> last_scan, last_brightness;
    std::optional<std::uint64_t> seen_changes;

    void scan() {
        last_scan = Clock::now();
        seen_changes = appstate::activity_changes.load();
        const link::Folders f = link::folders(*link);
        const WalkResult recv = walk_folder(f.received, false);
        const WalkResult backup = walk_folder(f.backup, true);
        const DefaultFolders defaults = default_folders();
        const auto text = [](const fs::path& p) { return linkcore::from_utf8_lossy(std::string_view(p.native())); };
        std::lock_guard lk(state->mu);
        state->recv_dir_text = text(f.received);
        state->recv_dir_custom = !same_folder(f.received, defaults.received);
        state->recv_summary = received_summary(recv);
        state->backup_dir_text = text(f.backup);
        state->backup_summary = backup_summary(backup);
    }

    void read_brightness() {
        const auto b = monitor::current_brightness(*monitors);
        last_brightness = Clock::now();
        std::lock_guard lk(state->mu);
        state->brightness = b;
    }

    void brightness_check() {
        if (!last_brightness || Clock::now() - *last_brightness > timings.brightness) read_brightness();
    }

    void run(chan::Receiver<PcInfoCommand>& rx) {
        for (;;) {
            auto m = rx.recv_timeout(timings.wait);
            if (!m) {
                if (m.error() == chan::RecvError::Disconnected) return;
                if (!last_scan || seen_changes != appstate::activity_changes.load() ||
                    Clock::now() - *last_scan > timings.rescan)
                    scan();
                brightness_check();
                continue;
            }
            if (std::holds_alternative<pcinfo::Rescan>(*m)) {
                scan();
                brightness_check();
            } else if (const auto* b = std::get_if<pcinfo::SetBrightness>(&*m)) {
                (void)monitor::set_brightness(*monitors, std::to_string(b->percent));
                read_brightness();
            } else {
                (void)monitor::monitor_off(*monitors);
            }
        }
    }
};

}  // namespace

void run_folder_stats(std::shared_ptr<link::LinkState> link, std::shared_ptr<PcInfoState> state,
                      chan::Receiver<PcInfoCommand> rx, std::shared_ptr<platform::MonitorSystem> monitor,
                      PcInfoTimings timings) {
    Worker w{std::move(link), std::move(state), std::move(monitor), timings, {}, {}, {}};
    w.run(rx);
}

bool spawn_folder_stats(std::shared_ptr<link::LinkState> link, std::shared_ptr<PcInfoState> state,
                        chan::Receiver<PcInfoCommand> rx, std::shared_ptr<platform::MonitorSystem> monitor) {
    try {
        std::thread([link = std::move(link), state = std::move(state), rx = std::move(rx),
                     monitor = std::move(monitor)]() mutable {
            platform::set_thread_name("torvi-pc-info");
            run_folder_stats(std::move(link), std::move(state), std::move(rx), std::move(monitor));
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace torvi::main
