// Locking, suspending, restarting and switching off the PC.
#pragma once

#include <expected>
#include <string>

namespace torvi::platform {

// Each returns the system's error text when the request could not be made.
std::expected<void, std::string> lock_session();
std::expected<void, std::string> suspend();
// Restart or power off in one minute, which cancel_power_off can still stop.
std::expected<void, std::string> power_off_soon(bool restart);
std::expected<void, std::string> cancel_power_off();

}  // namespace torvi::platform
