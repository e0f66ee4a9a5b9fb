// What the window and the tray ask of the core thread. Plain values: no Qt
// type crosses into the core.
#pragma once

#include <string>
#include <variant>

namespace torvi::ui {

namespace cmd {
struct ToggleServer {};
struct PickFilesToSend {};
struct OpenReceivedFolder {};
struct OpenCopiedLinkOnPhone {};
struct FindPhone {
    bool on = true;
};
struct SetPcSound {
    bool on = false;
};
}  // namespace cmd

using UiCommand = std::variant<cmd::ToggleServer, cmd::PickFilesToSend, cmd::OpenReceivedFolder,
                               cmd::OpenCopiedLinkOnPhone, cmd::FindPhone, cmd::SetPcSound>;

// The copy of the core's state that the window shows.
struct UiSnapshot {
    std::string alert_text;
    bool server_on = false;
};

}  // namespace torvi::ui
