// The window side of the process: the Qt application on the main thread, the
// main window and the periodic refresh that applies the core's snapshots.
#pragma once

#include "base/chan.hpp"
#include "ui/callbacks.hpp"
#include "ui/commands.hpp"

#include <atomic>
#include <functional>
#include <memory>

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
    // A copy of the phone-folder browser's state, for the Files page's phone tab.
    std::function<PhoneBrowserView()> phone_browser;
};

// The main window as the tray sees it.
class MainWindow {
public:
    virtual ~MainWindow() = default;
    virtual bool visible() const = 0;
    virtual void show_raise() = 0;
    virtual void hide() = 0;
};

// Creates the window with its root object, applies the saved language and
// switches, connects the callbacks and starts the 250 ms refresh. None when
// the window cannot be made (its QML failed to load).
std::unique_ptr<MainWindow> run_ui_thread(UiThreadContext ctx);

// Tests only: a window from another QML file.
std::unique_ptr<MainWindow> run_ui_thread(UiThreadContext ctx, const std::string& qml_url);

}  // namespace torvi::ui
