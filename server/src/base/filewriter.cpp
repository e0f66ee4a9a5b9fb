#include "base/filewriter.hpp"

#include "base/log.hpp"
#include "base/worker.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

namespace torvi::filewriter {
namespace {

struct Writer {
    std::mutex m;
    std::condition_variable wake, ran;
    struct Job {
        std::function<void()> run;
        bool clears = true;  // its success ends a failure shown
    };
    std::deque<Job> jobs;
    std::uint64_t posted = 0, finished = 0;  // under m
    bool started = false;                    // under m
    std::thread::id thread;                  // under m
    std::uint32_t pid = 0;

    void run() {
        std::unique_lock lock(m);
        for (;;) {
            wake.wait(lock, [&] { return !jobs.empty(); });
            auto job = std::move(jobs.front());
            jobs.pop_front();
            lock.unlock();
            // One failed write must not hold back the others behind a restart's
            // back-off; it shows as the writer's failure until a write goes through.
            std::optional<std::string> failed;
            try {
                job.run();
            } catch (const std::exception& e) {
                failed = e.what();
            } catch (...) {
                failed = "?";
            }
            if (failed) {
                log::append("[ERRO] thread " + std::string(writer_thread_name) + " falhou: " + *failed);
                worker::note_failure(writer_thread_name, *failed);
            } else if (job.clears) {
                worker::note_running(writer_thread_name);
            }
            lock.lock();
            ++finished;
            ran.notify_all();
        }
    }
};

// One writer per process: a child made by fork has none of its parent's
// threads, so it starts its own. Never destroyed: it may still be writing
// while the process ends.
Writer& writer() {
    static std::atomic<Writer*> current{nullptr};
    static std::mutex making;
    const std::uint32_t pid = platform::process_id();
    Writer* w = current.load(std::memory_order_acquire);
    if (w && w->pid == pid) return *w;
    std::lock_guard lock(making);
    w = current.load(std::memory_order_acquire);
    if (!w || w->pid != pid) {
        w = new Writer;
        w->pid = pid;
        current.store(w, std::memory_order_release);
    }
    return *w;
}

// With w.m held; false when no thread could be started.
bool start_locked(Writer& w) {
    if (w.started) return true;
    try {
        std::thread t([&w] {
            const std::string name(writer_thread_name);
            platform::set_thread_name(name);
            worker::guarded(name, [&w] { w.run(); });
        });
        w.thread = t.get_id();
        t.detach();
    } catch (const std::system_error&) {
        return false;
    }
    w.started = true;
    static std::once_flag at_exit;
    std::call_once(at_exit, [] { std::atexit([] { (void)flush(); }); });
    return true;
}

void hand_over(std::function<void()> job, bool clears) {
    Writer& w = writer();
    {
        std::lock_guard lock(w.m);
        if (start_locked(w)) {
            w.jobs.push_back({std::move(job), clears});
            ++w.posted;
            w.wake.notify_one();
            return;
        }
    }
    job();  // no thread: written here rather than lost
}

}  // namespace

void post(std::function<void()> job) { hand_over(std::move(job), true); }

void post_log(std::function<void()> job) { hand_over(std::move(job), false); }

bool flush(std::chrono::milliseconds limit) {
    Writer& w = writer();
    std::unique_lock lock(w.m);
    if (w.started && w.thread == std::this_thread::get_id()) return false;
    const std::uint64_t target = w.posted;
    return w.ran.wait_for(lock, limit, [&] { return w.finished >= target; });
}

}  // namespace torvi::filewriter
