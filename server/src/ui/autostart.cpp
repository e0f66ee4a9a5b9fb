#include "ui/autostart.hpp"

#include "platform/autostart.hpp"
#include "platform/process.hpp"

namespace torvi::ui {

void set_autostart_shortcut(bool on) {
    if (!on) {
        platform::remove_autostart_entry();
        return;
    }
    if (const auto exe = platform::exe_path()) (void)platform::write_autostart_entry(*exe, {"--tray"});
}

bool refresh_autostart_shortcut() {
    const bool existed = platform::autostart_entry_exists();
    if (existed) set_autostart_shortcut(true);
    return existed;
}

}  // namespace torvi::ui
