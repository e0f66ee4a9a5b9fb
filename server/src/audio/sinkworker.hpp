// What the two workers that play a phone sink on the PC share: their thread
// and the playback of the sink on a device. What each plays, when and what
// it reports stays with the worker.
#pragma once

#include "audio/phonesink.hpp"
#include "base/i18n.hpp"
#include "base/worker.hpp"
#include "platform/sound.hpp"
#include "platform/udp.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

namespace torvi::sinkworker {

// A float32 playback of a sink; `broken` is set once the sound server drops it.
struct Playback {
    std::unique_ptr<platform::SoundStream> stream;
    std::shared_ptr<std::atomic<bool>> broken;
};

// None when the device reports no format or the stream does not open.
std::optional<Playback> play(platform::SoundHost& host, const platform::SoundDevice& device,
                             const phonesink::SinkHandle& sink, const char* stream_name,
                             std::chrono::microseconds latency, platform::Deadline until);

// Detached, the thread and its guard both named `name`; a failure to start
// the thread leaves the worker unstarted. Each run, the first and each
// restart after a failure (of `create` too), gets a fresh sink from `create`
// and its own copy of the socket, and is `run(socket, sink)`; `failed`
// records a failure in the worker's status.
template <class Create, class Run>
bool spawn(const char* name, platform::UdpSocket socket, Create create, Run run,
           std::function<void(const std::string&)> failed) {
    try {
        std::thread([name, socket = std::move(socket), create = std::move(create), run = std::move(run),
                     failed = std::move(failed)]() mutable {
            platform::set_thread_name(name);
            worker::guarded(
                name,
                [&] {
                    auto s = create();
                    auto sock = socket.clone();
                    if (!s || !sock) return;
                    run(std::move(*sock), std::move(*s));
                },
                failed);
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

// For spawn(): a failure is the status's text, and turns `flag` off.
template <class Status>
std::function<void(const std::string&)> report_failure(std::shared_ptr<Status> status, bool Status::*flag) {
    return [status = std::move(status), flag](const std::string& what) {
        std::lock_guard lk(status->mu);
        status->text = i18n::fill(worker::worker_failed_text, what);
        (*status).*flag = false;
    };
}

}  // namespace torvi::sinkworker
