// The window side of the process: the Qt application on the main thread, the
// main window and the periodic refresh that applies the core's snapshots.
#pragma once

#include "base/chan.hpp"
#include "ui/callbacks.hpp"
#include "ui/commands.hpp"
#include "ui/refresh.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace torvi::ui {

// Makes the Qt application. Must run on the main thread before any window.
void init_gui(int& argc, char** argv);

// Runs the event loop until quit_event_loop; returns its code.
int run_event_loop();
void quit_event_loop(int code);

// Runs `task` on the GUI thread, from any thread. Dropped when the loop is gone.
void post_to_gui(std::function<void()> task);

struct UiThreadContext {
    chan::Sender<UiCommand> commands;
    chan::Receiver<UiSnapshot> snapshots;
    std::shared_ptr<std::atomic<bool>> window_visible;
    bool start_in_tray = false;
    // Called on the GUI thread after the window hid or showed itself.
    std::function<void()> on_visibility_changed;
    // Whether the desktop shows a tray; none asks Qt. Without one, closing
    // the window minimises it, so the user always has a way back.
    std::function<bool()> tray_available = {};
    // A setup program installed this copy, so it may update itself
    // (appupdate::find_uninstaller).
    bool installed_by_setup = false;
};

class WindowRoot;

// The window as the refresh tick sees it.
class TickWindow {
public:
    virtual ~TickWindow() = default;
    virtual bool found() const = 0;  // the native window exists
    virtual bool shown() const = 0;  // visible and not minimised
    virtual void hide() = 0;
    virtual void restore_raise() = 0;
    virtual void force_redraw() = 0;
    // None once the window's root is gone.
    virtual WindowRoot* root() = 0;
};

// What the 250 ms tick keeps between runs.
struct RefreshTickState {
    chan::Receiver<UiSnapshot> snapshots;
    std::shared_ptr<std::atomic<bool>> window_visible;
    std::function<void()> wake_main;  // the tray re-reads window_visible
    // Takes the phone folder's rows when they changed.
    std::function<void(std::vector<PhoneFolderRow>)> phone_folder_rows;
    // Brings the window's lists up to date with the applied snapshot.
    std::function<void(const UiSnapshot&)> rebuild_lists;
    std::optional<std::uint32_t> last_brightness;
    std::uint64_t last_folder_revision = UINT64_MAX;
    // What the window shows now, for a change of language to write again.
    std::optional<UiSnapshot> last_applied;
    bool hide_request = false;  // --tray: hide at the first tick that finds the window
    bool was_visible = true;
    std::uint8_t redraw_ticks_left = 0;
    // What the tick still has to do on its own, with no snapshot coming.
    bool timed_work() const { return hide_request || redraw_ticks_left > 0; }
};

// One tick: visibility, the forced redraws after a return, the newest
// snapshot applied while the window is shown, a pairing request raising it.
// The window runs it when the core sends a snapshot (the core sends only what
// changed) and every 250 ms while timed_work remains.
void on_refresh_tick(RefreshTickState& state, TickWindow& window);

// After a change of language: the state the window shows is written again in
// the new language at once, from the last snapshot.
void retranslate_state(RefreshTickState& state, WindowRoot& root);

// The main window as the tray sees it.
class MainWindow {
public:
    virtual ~MainWindow() = default;
    virtual bool visible() const = 0;
    virtual void show_raise() = 0;
    virtual void hide() = 0;
    // Into the task bar: the way back where no tray is.
    virtual void show_minimized() {}
    // The window's page, held back until the window is reported.
    virtual void build_pages() {}
};

// Creates the window with its root object, applies the saved language and
// switches, connects the callbacks and starts the 250 ms refresh. None when
// the window cannot be made (its QML failed to load).
std::unique_ptr<MainWindow> run_ui_thread(UiThreadContext ctx);

// Shows the window on the Messages page with the conversation `id` open
// (none: the page as it is), in front: the user clicked a toast, whose
// service may have handed over `activation_token` for it. From any thread.
void show_conversation(std::optional<std::uint64_t> id, const std::string& activation_token = {});

// Tests only: a window from another QML file.
std::unique_ptr<MainWindow> run_ui_thread(UiThreadContext ctx, const std::string& qml_url);

}  // namespace torvi::ui
