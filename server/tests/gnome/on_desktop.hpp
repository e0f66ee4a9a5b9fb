// Puts the real program on the test's GNOME session as a user's login would
// start it: the session's display, buses, sound and runtime folder, and no
// Qt platform forced. Its own settings and state stay in the sandbox.
#pragma once

#include "e2e/harness.hpp"
#include "gnome_session.hpp"

#include <string>

namespace torvi::e2e {

// `qt_platform`: the QT_QPA_PLATFORM a user set, none when unset.
inline void on_desktop(Sandbox& box, const testx::GnomeSession& gnome, const char* qt_platform = nullptr) {
    for (const auto& kv : gnome.environment()) {
        auto eq = kv.find('=');
        std::string key = kv.substr(0, eq);
        if (key == "HOME") continue;
        box.set_env(key, kv.substr(eq + 1));
    }
    if (qt_platform)
        box.set_env("QT_QPA_PLATFORM", qt_platform);
    else
        box.unset_env("QT_QPA_PLATFORM");
    box.unset_env("QT_QUICK_BACKEND");
}

}  // namespace torvi::e2e
