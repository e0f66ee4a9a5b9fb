// A private Xvfb display and a full-screen test window that records what it
// is sent. Xlib stays out of this header: its macros clash with GoogleTest's.
#pragma once

#include "need.hpp"

#include <chrono>
#include <string>
#include <vector>

struct _XDisplay;

namespace torvi::test {

class Xvfb {
public:
    Xvfb();
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    // False when Xvfb did not start; why() says what failed.
    bool up() const { return dpy_ != nullptr; }
    const std::string& why() const { return why_; }
    // Xvfb is not installed: the only reason to skip.
    bool missing() const { return missing_; }
    const std::string& name() const { return name_; }
    // The server's process, for tests that stall it.
    int pid() const { return pid_; }

    void warp(int x, int y);
    std::pair<int, int> pointer();
    // The server's keyboard mapping now: every key code's keysyms in order.
    std::vector<unsigned long> keymap() const;

    enum class Type { KeyDown, KeyUp, ButtonDown, ButtonUp };
    struct Event {
        Type type;
        unsigned long code;  // keysym for keys, button number for buttons
        bool control;        // Control was held
    };
    // How many events this connection has read and not yet handed out.
    std::size_t queued();
    // Every event that arrived until `count` were seen or nothing came for `quiet`.
    std::vector<Event> events(std::size_t count, std::chrono::milliseconds quiet = std::chrono::milliseconds(1500));
    // The characters typed, from the key presses among `events`.
    static std::u32string typed(const std::vector<Event>& events);

private:
    std::string name_, why_;
    bool missing_ = false;
    int pid_ = 0;
    ::_XDisplay* dpy_ = nullptr;
    unsigned long win_ = 0;
    int xkb_event_ = 0;
};

}  // namespace torvi::test
