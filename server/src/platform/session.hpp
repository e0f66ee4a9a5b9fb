// Facts about the user's desktop session that the core reports to the phone.
#pragma once

#include <optional>
#include <string>

namespace torvi::platform {

// The machine's name; none when the system has none.
std::optional<std::string> host_name();

// Whether the user's session is locked. "Unlocked" whenever no session
// manager answers.
bool session_locked();
// The last answer of session_locked, at once; an answer older than half a
// second is asked for again on a thread of its own, so the caller never waits
// on the bus.
bool session_locked_cached();

// The name of the default sound output device, as last heard from the sound
// server; none without a server. Never waits.
std::optional<std::string> default_output_device_name();

namespace detail {
// Tests only: forget the system-bus connection and its back-off.
void reset_session_bus();
}  // namespace detail

}  // namespace torvi::platform
