// What the running system calls itself, for reports the user sends to support.
#pragma once

#include <string>
#include <string_view>

namespace torvi::platform {

// PRETTY_NAME of /etc/os-release (else /usr/lib/os-release), such as
// "Debian GNU/Linux 12 (bookworm)"; empty when neither says.
std::string os_pretty_name();

// The PRETTY_NAME value of an os-release text: quotes and backslash escapes
// undone; empty when the key is missing.
std::string os_release_pretty_name(std::string_view text);

}  // namespace torvi::platform
