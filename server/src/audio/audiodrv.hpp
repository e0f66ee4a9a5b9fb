// The low-latency audio-driver switch.
#pragma once

#include <atomic>
#include <string>

namespace torvi::audiodrv {

// The elevated `--audio-driver` run; returns the process exit code.
int run_elevated_driver_switch(const std::string& action, const std::string& device);

// Set while a driver switch runs; one switch at a time.
inline std::atomic<bool> switch_busy{false};

// UiCommand::SwitchAudioDriver: apply (true) or restore (false) the
// low-latency driver; a click while a switch runs is lost.
void spawn_switch_thread(bool apply);

}  // namespace torvi::audiodrv
