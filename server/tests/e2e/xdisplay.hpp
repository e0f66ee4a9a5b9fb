// A private Xvfb on which the real program's window can be seen and clicked.
// Xlib stays out of this header: its macros clash with GoogleTest's.
#pragma once

#include "need.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct _XDisplay;

namespace torvi::e2e {

// Two screen colours (0xRRGGBB) within 6 per channel.
inline bool near(std::uint32_t rgb, std::uint32_t want) {
    auto d = [](std::uint32_t a, std::uint32_t b, int shift) {
        const int x = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        return x < 0 ? -x : x;
    };
    return d(rgb, want, 16) <= 6 && d(rgb, want, 8) <= 6 && d(rgb, want, 0) <= 6;
}

class XDisplay {
public:
    XDisplay();
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    // False when Xvfb did not start; why() says what failed.
    bool up() const { return dpy_ != nullptr; }
    const std::string& why() const { return why_; }
    // Xvfb is not installed: the only reason to skip.
    bool missing() const { return missing_; }
    // The value for DISPLAY.
    const std::string& name() const { return name_; }

    struct Rect {
        int x = 0, y = 0, width = 0, height = 0;
        unsigned long window = 0;
    };
    // The mapped top-level window with this title, on the screen.
    std::optional<Rect> find_window(const std::string& title, std::chrono::milliseconds limit);
    // The program's main window once its first frame is on the screen. It is
    // mapped before its sidebar and pages are built: a click that comes
    // sooner lands on nothing and is lost.
    std::optional<Rect> find_main_window(std::chrono::milliseconds limit);
    // The colours (0xRRGGBB) of the screen column x from y0 up to y1.
    std::vector<std::uint32_t> column(int x, int y0, int y1);
    // The colours of the screen row y from x0 up to x1.
    std::vector<std::uint32_t> row(int y, int x0, int x1);
    // The words in a box of the screen as tesseract reads them in Portuguese:
    // light on dark, so turned over and enlarged first. `picture` is where
    // the enlarged box is saved.
    std::string words(int x0, int y0, int width, int height, const std::string& picture);
    // A left click at a screen point, as the pointer gives it.
    void click(int x, int y);
    // Turns the wheel at a screen point: `clicks` steps towards the end of
    // the page, or towards its start when negative.
    void wheel(int x, int y, int clicks);
    // Places a top-level window, as a window manager would.
    void move(const Rect& window, int x, int y);
    // What a window manager's close button sends: WM_DELETE_WINDOW.
    void close(const Rect& window);
    // Gives the window the keyboard, then types ASCII text; '\n' is Return.
    void type(const Rect& window, std::string_view text);
    // Ends the X server under whatever still uses it; this display is down then.
    void end_server();
    // Stops the X server where it is (SIGSTOP): a display that no longer
    // answers. This display may not be used until it goes on again.
    void freeze();
    void thaw();

private:
    std::string name_, why_;
    bool missing_ = false;
    int pid_ = 0;
    bool frozen_ = false;
    ::_XDisplay* dpy_ = nullptr;
};

// Each channel of two 0xRRGGBB colours within `tolerance`.
bool near_colour(std::uint32_t rgb, std::uint32_t want, int tolerance);

}  // namespace torvi::e2e
