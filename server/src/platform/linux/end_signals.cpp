#include "platform/ending.hpp"

#include "platform/process.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace torvi::platform {
namespace {

int g_signal_pipe[2] = {-1, -1};
constexpr int end_signals[] = {SIGTERM, SIGHUP, SIGINT};

void on_raw_signal(int number) {
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(number);
    // A full pipe already holds a wake-up.
    [[maybe_unused]] const auto n = ::write(g_signal_pipe[1], &byte, 1);
    errno = saved;
}

sigset_t end_set() noexcept {
    sigset_t set;
    sigemptyset(&set);
    for (int s : end_signals) sigaddset(&set, s);
    return set;
}

}  // namespace

std::string_view end_signal_name(int number) {
    switch (number) {
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGINT: return "SIGINT";
    default: return "sinal";
    }
}

void hold_end_signals() noexcept {
    const sigset_t set = end_set();
    ::sigprocmask(SIG_BLOCK, &set, nullptr);
}

namespace {

bool catch_end_signals(std::function<void(int)> on_signal) {
    if (::pipe2(g_signal_pipe, O_CLOEXEC) != 0) return false;
    // Only the handler's end: a signal must never wait for the reader.
    if (::fcntl(g_signal_pipe[1], F_SETFL, O_NONBLOCK) != 0) return false;
    // The reader first: a signal caught with nobody to read it would end nothing.
    try {
        std::thread([on_signal = std::move(on_signal)] {
            set_thread_name(signals_thread_name);
            // A stop that failed is reported and the next signal is read.
            run_guarded(
                signals_thread_name,
                [&] {
                    for (;;) {
                        unsigned char byte = 0;
                        const auto n = ::read(g_signal_pipe[0], &byte, 1);
                        if (n == 1)
                            on_signal(byte);
                        else if (n == 0 || errno != EINTR)
                            return;
                    }
                },
                true);
        }).detach();
    } catch (const std::system_error&) {
        return false;
    }
    struct sigaction sa {};
    sa.sa_handler = on_raw_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    bool ok = true;
    for (int s : end_signals) ok = ::sigaction(s, &sa, nullptr) == 0 && ok;
    return ok;
}

}  // namespace

bool on_end_signals(std::function<void(int)> on_signal) {
    const bool caught = catch_end_signals(std::move(on_signal));
    // What hold_end_signals held comes now, caught or by its default action.
    const sigset_t set = end_set();
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    return caught;
}

void end_by_signal(int number) {
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    ::sigaction(number, &sa, nullptr);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, number);
    ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    ::raise(number);
    std::_Exit(128 + number);
}

}  // namespace torvi::platform
