#include "base/worker.hpp"

#include <atomic>
#include <map>

namespace torvi::worker {
namespace {

struct Failures {
    std::mutex mu;
    std::map<std::string, std::string, std::less<>> texts;
    // Read without the lock: a body's start looks for nothing to clear.
    std::atomic<std::size_t> count{0};
};

Failures& failures() {
    // Never destroyed: detached threads may still end at exit.
    static auto* f = new Failures;
    return *f;
}

void platform_guard(const std::string& name, const std::function<void()>& body, bool restart) {
    guarded(name, body, {}, restart);
}

// The platform's threads start before anything of ours runs, so the guard is
// installed when the program loads.
[[maybe_unused]] const bool platform_guard_installed = (platform::set_thread_guard(&platform_guard), true);

}  // namespace

void note_failure(std::string_view name, const std::string& what) {
    auto& f = failures();
    std::lock_guard lk(f.mu);
    f.texts.insert_or_assign(std::string(name), i18n::fill(worker_failed_text, what));
    f.count.store(f.texts.size());
}

void note_running(std::string_view name) {
    auto& f = failures();
    if (f.count.load() == 0) return;
    std::lock_guard lk(f.mu);
    if (const auto it = f.texts.find(name); it != f.texts.end()) f.texts.erase(it);
    f.count.store(f.texts.size());
}

std::string failure_of(std::string_view name) {
    auto& f = failures();
    if (f.count.load() == 0) return {};
    std::lock_guard lk(f.mu);
    const auto it = f.texts.find(name);
    return it == f.texts.end() ? std::string() : it->second;
}

std::string first_failure(std::initializer_list<std::string_view> names) {
    for (const auto n : names)
        if (auto text = failure_of(n); !text.empty()) return text;
    return {};
}

}  // namespace torvi::worker
