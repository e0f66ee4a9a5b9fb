// Worker threads that sleep until they have something to do: an idle server
// must not wake up to find nothing.
#pragma once

#include "base/chan.hpp"
#include "base/i18n.hpp"
#include "base/log.hpp"
#include "platform/process.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace torvi::worker {

// A worker's status after its thread failed; {} is the failure.
inline constexpr std::string_view worker_failed_text = i18n::tr_noop("parou por um erro interno: {}");

// The failures of the threads by name, for the cards of the features they
// serve: a name's text (untranslated, worker_failed_text filled) from the
// moment a body of that name throws until one runs again; empty while it
// works. guarded() keeps it, so a feature's card asks by its workers' names.
void note_failure(std::string_view name, const std::string& what);
void note_running(std::string_view name);
std::string failure_of(std::string_view name);
// The first of `names` that failed, or empty.
std::string first_failure(std::initializer_list<std::string_view> names);

// The one top-level guard of a long-lived thread: nothing a thread meets
// ends the process. An exception is logged with the thread's name, `failed`
// gets its text (the worker's status says it failed), and with `restart` the
// body runs again after a back-off of a second, doubling up to a minute.
// Returns when the body does.
template <class Body>
void guarded(const std::string& name, Body&& body, const std::function<void(const std::string&)>& failed = {},
             bool restart = true) {
    auto backoff = std::chrono::seconds(1);
    for (;;) {
        std::string what;
        try {
            note_running(name);
            body();
            return;
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
            what = "?";
        }
        log::append("[ERRO] thread " + name + " falhou: " + what + (restart ? " · reiniciando" : ""));
        note_failure(name, what);
        if (failed) {
            try {
                failed(what);
            } catch (...) {
            }
        }
        if (!restart) return;
        std::this_thread::sleep_for(backoff);
        backoff = std::min(backoff * 2, std::chrono::seconds(60));
    }
}

// What a worker's card shows of its thread: the failure's text (untranslated,
// worker_failed_text filled) from the moment the body throws until it runs
// again; empty while it works. A worker that cannot start afresh keeps it.
class Failure {
public:
    void set(const std::string& what) {
        std::lock_guard lk(mu_);
        text_ = i18n::fill(worker_failed_text, what);
    }
    void clear() {
        std::lock_guard lk(mu_);
        text_.clear();
    }
    std::string text() const {
        std::lock_guard lk(mu_);
        return text_;
    }

private:
    mutable std::mutex mu_;
    std::string text_;
};

// guarded() that keeps `failure` current; `failed` is told too.
template <class Body>
void guarded(const std::string& name, Body&& body, Failure& failure, bool restart = true,
             const std::function<void(const std::string&)>& failed = {}) {
    bool again = false;
    guarded(
        name,
        [&] {
            if (again) failure.clear();
            again = true;
            body();
        },
        [&](const std::string& what) {
            failure.set(what);
            if (failed) failed(what);
        },
        restart);
}

// A thread body run under guarded() once, for `std::thread`: a failure is
// logged and ends the thread alone.
template <class Body>
auto guarded_once(std::string name, Body body) {
    return [name = std::move(name), body = std::move(body)]() mutable { guarded(name, body, {}, false); };
}

// Detached; a failure to start the thread leaves the worker unstarted.
// Takes the channel's messages until every sender is gone.
template <class T>
bool spawn_drain(std::string name, chan::Receiver<T> rx, std::function<void(T&)> handle = {}) {
    try {
        std::thread([name = std::move(name), rx = std::move(rx), handle = std::move(handle)]() mutable {
            platform::set_thread_name(name);
            guarded(name, [&] {
                while (auto m = rx.recv()) {
                    if (handle) handle(*m);
                }
            });
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

// A named thread that only keeps what it holds alive until the process ends.
template <class Held>
bool spawn_idle(std::string name, Held held) {
    try {
        std::thread([name = std::move(name), held = std::move(held)]() mutable {
            platform::set_thread_name(name);
            std::mutex m;
            std::condition_variable never;
            std::unique_lock lock(m);
            never.wait(lock, [] { return false; });
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace torvi::worker
