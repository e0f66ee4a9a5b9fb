// What ends the process from outside: the session's signals and the display
// going away. Both are turned into calls on the program's own stop.
#pragma once

#include <functional>
#include <string_view>

namespace torvi::platform {

// Blocks SIGTERM, SIGHUP and SIGINT in the calling thread, and so in the
// threads it starts, until on_end_signals: one that comes meanwhile waits.
// For the program's first instruction, before any constructor: it needs
// nothing of the C++ runtime.
void hold_end_signals() noexcept;

// SIGTERM, SIGHUP and SIGINT no longer end the process by themselves: each
// calls `on_signal` with its number on a thread of its own, which nothing
// else can hold up (a display that stopped answering included). Called first
// in main, before any other thread starts; it unblocks them in the calling
// thread, and one held by hold_end_signals comes now. False when they could
// not be caught; they then keep their default action.
bool on_end_signals(std::function<void(int number)> on_signal);
inline constexpr const char* signals_thread_name = "torvi-signals";

// "SIGTERM", "SIGHUP", "SIGINT".
std::string_view end_signal_name(int number);

// Ends the process as the signal's default action would have.
[[noreturn]] void end_by_signal(int number);

// A display connection that breaks, or anything else that calls exit() from
// here on, runs `on_lost` in place of the toolkit's exit. It is told whether
// it runs on the GUI thread and must not return. Called once, on the GUI thread.
void on_display_lost(std::function<void(bool gui_thread)> on_lost);

}  // namespace torvi::platform
