// How the server process ends, whoever starts it (a signal, Quit, the display
// going away): once, within one deadline, with the work that needs no window
// done on a thread of its own, so that a display that stopped answering can
// hold up neither that work nor the end.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace torvi::shutdown {

// For the whole end, from its start to the process's exit.
inline constexpr std::chrono::seconds deadline{5};

struct Steps {
    // What must be done before the process ends, by the end's deadline.
    std::function<void(std::chrono::steady_clock::time_point deadline)> settle;
    // The last words; ends the process. `window_answered` is false when the
    // window's thread did not see the end before the deadline.
    std::function<void(std::string_view cause, bool window_answered)> last;
};

// Catches the end signals, and lets those held since the program's first
// instruction come: called first in main, before any other thread. A signal
// that comes before serve() is held; if main returns without serving, the
// process then ends by that signal as it would have without this.
class Signals {
public:
    Signals();
    ~Signals();
    Signals(const Signals&) = delete;
    Signals& operator=(const Signals&) = delete;
    // False when the signals could not be caught and keep their default action.
    bool caught() const { return caught_; }

private:
    bool caught_ = false;
};

// From here on the process is the server: a held or later end signal begins the end.
void serve(Steps steps);

// The window's loop runs: the end asks it to leave with `leave` (called from
// another thread) and waits for window_done() until its deadline.
void window_up(std::function<void()> leave);

// Begins the end; returns at once. Later calls keep the first cause.
void begin(std::string cause);

// The window has seen the end (left its loop, taken its tray icon away).
// Never returns: the end's own thread ends the process.
[[noreturn]] void window_done();

}  // namespace torvi::shutdown
