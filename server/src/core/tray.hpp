// The tray icon, its menu and the slots through which the core thread reaches
// the GUI thread.
#pragma once

#include "base/chan.hpp"
#include "platform/tray.hpp"
#include "ui/commands.hpp"
#include "ui/ui.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace torvi::main {

const std::vector<unsigned char>& tray_icon_png();

// Slots written by other threads and taken by the tray loop; each holds only
// the newest value.
void put_tray_tooltip(std::string text);
void put_tray_pc_sound(bool enabled, bool checked);
void put_tray_server_on(bool on);

// What the tray shows of the core, handed to the tray's thread only when it
// changed.
class TrayMirror {
public:
    void update(bool enabled, bool checked, std::string tooltip, bool server_on);
    // The check items go again at the next update, whatever they were.
    void resend() {
        enabled_.reset();
        checked_.reset();
        server_on_.reset();
    }

private:
    std::optional<bool> enabled_, checked_, server_on_;
    std::optional<std::string> tooltip_;
};
// Shows a hidden or minimised window.
void request_show();
// Shows the window and raises it even when it is shown, behind others.
void request_raise();
std::optional<std::string> take_tray_tooltip();
std::optional<std::pair<bool, bool>> take_tray_pc_sound();
std::optional<bool> take_tray_server_on();
std::uint8_t take_show_request();

// Wakes the tray loop so that it applies the slots.
void post_to_tray_thread();
inline void wake_tray_thread() { post_to_tray_thread(); }

class TrayLoop {
public:
    TrayLoop(platform::Tray& tray, ui::MainWindow* window, chan::Sender<ui::UiCommand> commands,
             std::shared_ptr<std::atomic<bool>> window_visible);
    ~TrayLoop();

    // Builds the menu and the icon. False when the icon cannot be made.
    bool set_up();

    // Applies the slots, the language and the window's visibility; runs after
    // every wake-up of the GUI thread.
    void after_message();

    void on_menu_click(const std::string& id);
    // A single click shows or hides the window, a double click shows it.
    void on_click();
    void on_double_click();
    // Without a tray the window may not stay hidden: it comes back in front.
    void on_host_lost();

    bool tray_alive() const { return alive_; }

private:
    void show_main_window();

    platform::Tray& tray_;
    ui::MainWindow* window_;
    chan::Sender<ui::UiCommand> commands_;
    std::shared_ptr<std::atomic<bool>> window_visible_;
    int menu_language_ = -1;
    bool alive_ = false;
    bool window_seen_visible_ = false;
};

// The loop that after_message is posted to; set while the tray loop runs.
void set_active_tray_loop(TrayLoop* loop);

}  // namespace torvi::main
