// What ends the process from outside: the session's signals and the display
// going away. Both are turned into calls on the program's own stop.
#pragma once

#include <functional>
#include <string_view>

namespace torvi::platform {

// SIGTERM, SIGHUP and SIGINT no longer end the process by themselves: each
// calls `on_signal` with the signal's name ("SIGTERM") on the GUI thread,
// from its event loop. Called once, on the GUI thread, once the Qt
// application exists. False when the wake-up could not be made.
bool on_end_signals(std::function<void(std::string_view name)> on_signal);

// A display connection that breaks, or anything else that calls exit() from
// here on, runs `on_lost` in place of the toolkit's exit. It is told whether
// it runs on the GUI thread and must not return. Called once, on the GUI thread.
void on_display_lost(std::function<void(bool gui_thread)> on_lost);

}  // namespace torvi::platform
