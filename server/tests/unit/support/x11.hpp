// For the tests that run against the X server their main starts.
#pragma once

#include "support/fake_bus.hpp"
#include "support/qt_spin.hpp"

#include <chrono>
#include <future>
#include <string>

namespace torvi::test {

// Why there is no X server to test against; empty when there is one.
extern std::string x11_unavailable;

// What another program reads from the clipboard as `target`; this process may
// own the clipboard, so its events run meanwhile.
inline std::string x_clipboard(const std::string& target) {
    auto out = std::async(std::launch::async, [target] {
        return run_out("xclip -selection clipboard -o -t '" + target + "' 2>/dev/null");
    });
    spin_until([&] { return out.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    return out.get();
}

}  // namespace torvi::test
