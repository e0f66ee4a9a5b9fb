#include "platform/session.hpp"

#include "core/utf8.hpp"

#include <climits>
#include <unistd.h>

namespace torvi::platform {

std::optional<std::string> host_name() {
    char buf[HOST_NAME_MAX + 1] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0 || buf[0] == '\0') return std::nullopt;
    std::string name(buf);
    if (!utf8::valid(name)) return std::nullopt;
    return name;
}

// Reading logind's LockedHint needs a system-bus client this build does not
// link yet; the session counts as unlocked, which only means the phone is
// never told "locked".
bool session_locked() { return false; }

// No sound server client yet: no device name, so the capture watch never
// sees a change of device.
std::optional<std::string> default_output_device_name() { return std::nullopt; }

}  // namespace torvi::platform
