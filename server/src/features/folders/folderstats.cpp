#include "features/folders/folderstats.hpp"

#include "base/appstate.hpp"
#include "base/i18n.hpp"
#include "base/utf8_bytes.hpp"
#include "base/worker.hpp"
#include "link/folders.hpp"
#include "platform/process.hpp"

#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace torvi::folderstats {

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
            const std::string name = utf8::from_utf8_lossy(std::string_view(entry.path().filename().native()));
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

// Untranslated: the window shows it in its language of the moment.
std::string summary(const WalkResult& w, std::string_view empty) {
    if (w.files == 0) return std::string(empty);
    const std::string size = i18n::plain_size_mib(w.bytes);
    if (w.files == 1) return i18n::fill(i18n::tr_noop("1 arquivo · {}"), size);
    return i18n::fill(i18n::tr_noop("{} arquivos · {}"), w.files, size);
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
    std::shared_ptr<FolderStats> state;
    Timings timings;
    std::optional<Clock::time_point> last_scan;
    std::optional<std::uint64_t> seen_changes;
    // Counts of the last walk plus the arrivals since; none before the first walk.
    std::optional<WalkResult> recv, backup;
    link::Folders walked;
    // A walk that follows a change waits for this: at most one per arrival_walk.
    std::optional<Clock::time_point> last_change_walk, change_walk_due;

    void publish() {
        const link::DefaultFolders defaults = link::default_folders();
        const auto text = [](const fs::path& p) { return utf8::from_utf8_lossy(std::string_view(p.native())); };
        std::lock_guard lk(state->mu);
        state->recv_dir_text = text(walked.received);
        state->recv_dir_custom = !same_folder(walked.received, defaults.received);
        state->recv_summary = received_summary(*recv);
        state->backup_dir_text = text(walked.backup);
        state->backup_summary = backup_summary(*backup);
    }

    void scan() {
        last_scan = Clock::now();
        change_walk_due.reset();
        seen_changes = appstate::activity_changes.load();
        walked = link::folders(*link);
        recv = walk_folder(walked.received, false);
        backup = walk_folder(walked.backup, true);
        publish();
    }

    // A change (an activity line, an arrival): walk now, unless one such walk
    // happened lately; then once that period is over.
    void changed(Clock::time_point now) {
        if (change_walk_due) return;
        if (!last_change_walk || now - *last_change_walk >= timings.arrival_walk) {
            last_change_walk = now;
            scan();
        } else {
            change_walk_due = *last_change_walk + timings.arrival_walk;
        }
    }

    void arrived(const Arrived& a, Clock::time_point now) {
        if (recv && backup) {
            const auto in = [](const fs::path& folder, const fs::path& file) {
                const auto rel = file.lexically_relative(folder);
                return !rel.empty() && *rel.begin() != "..";
            };
            const bool part = a.file.filename().native().ends_with(".part");
            if (!part && same_folder(a.file.parent_path(), walked.received)) {
                ++recv->files;
                recv->bytes += a.bytes;
            } else if (!part && in(walked.backup, a.file)) {
                ++backup->files;
                backup->bytes += a.bytes;
            }
            publish();
        }
        // The arrival's activity line is already counted.
        seen_changes = appstate::activity_changes.load();
        if (!change_walk_due) change_walk_due = (last_change_walk ? *last_change_walk : now) + timings.arrival_walk;
        if (!last_change_walk) last_change_walk = now;
    }

    // Sleeps until a command, a new activity line or the next walk due.
    void run(chan::Receiver<Command>& rx) {
        auto bell = std::make_shared<chan::Bell>();
        rx.ring_on(bell);
        appstate::follow_activity(bell);
        const auto first_walk = Clock::now() + timings.wait;
        for (;;) {
            const auto rung = bell->count();
            for (;;) {
                auto m = rx.try_recv();
                if (!m) {
                    if (m.error() == chan::RecvError::Disconnected) return;
                    break;
                }
                if (const auto* a = std::get_if<Arrived>(&*m))
                    arrived(*a, Clock::now());
                else
                    scan();
            }
            const auto now = Clock::now();
            if (change_walk_due && now >= *change_walk_due) {
                last_change_walk = now;
                scan();
            } else if (last_scan ? now - *last_scan > timings.rescan : now >= first_walk) {
                scan();
            } else if (last_scan && seen_changes != appstate::activity_changes.load()) {
                changed(now);
            }
            auto due = last_scan ? *last_scan + timings.rescan + std::chrono::milliseconds(1) : first_walk;
            if (change_walk_due) due = std::min(due, *change_walk_due);
            (void)bell->wait_past_for(rung, std::max(due - Clock::now(), Clock::duration::zero()));
        }
    }
};

}  // namespace

void count_arrivals(link::LinkState& link, chan::Sender<Command> tx) {
    std::lock_guard lk(link.folders_mu);
    link.on_stored = [tx = std::move(tx)](const fs::path& file, std::uint64_t bytes) {
        (void)tx.send(Arrived{file, bytes});
    };
}

namespace {

void run_on(std::shared_ptr<link::LinkState> link, std::shared_ptr<FolderStats> state, chan::Receiver<Command>& rx,
            Timings timings) {
    Worker w;
    w.link = std::move(link);
    w.state = std::move(state);
    w.timings = timings;
    w.run(rx);
}

}  // namespace

void run_folder_stats(std::shared_ptr<link::LinkState> link, std::shared_ptr<FolderStats> state,
                      chan::Receiver<Command> rx, Timings timings) {
    run_on(std::move(link), std::move(state), rx, timings);
}

bool spawn_folder_stats(std::shared_ptr<link::LinkState> link, std::shared_ptr<FolderStats> state,
                        chan::Receiver<Command> rx) {
    try {
        std::thread([link = std::move(link), state = std::move(state), rx = std::move(rx)]() mutable {
            platform::set_thread_name("torvi-pc-info");
            // A restart walks the folders afresh.
            worker::guarded("torvi-pc-info", [&] { run_on(link, state, rx, {}); }, state->failure);
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace torvi::folderstats
