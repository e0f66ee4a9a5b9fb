// The low-latency audio-driver switch.
#pragma once

#include <string>

namespace torvi::audiodrv {

// The elevated `--audio-driver` run; returns the process exit code.
int run_elevated_driver_switch(const std::string& action, const std::string& device);

}  // namespace torvi::audiodrv
