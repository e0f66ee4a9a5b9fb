// The "start at login" switch of the System page.
#pragma once

namespace torvi::ui {

// Writes the login entry for the running program with --tray, or removes it.
// Failures are silent: the switch shows the file's presence at the next start.
void set_autostart_shortcut(bool on);

// At start: an existing entry is rewritten for the program now running.
// Returns whether it existed, which is the switch's first state.
bool refresh_autostart_shortcut();

}  // namespace torvi::ui
