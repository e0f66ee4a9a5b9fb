// The phone's screen on the PC as the webcam hands it over: while the
// screen's window is open the phone's video fragments are the screen's, and
// the one recording command records it.
#pragma once

#include "link/protocol.hpp"

#include <chrono>

namespace torvi::features {

class PhoneScreen {
public:
    // One video fragment of the phone for the screen's window.
    virtual void take_fragment(protocol::Bytes fragment, std::chrono::steady_clock::time_point now) = 0;
    // Stops a running recording, else starts one while the window is open.
    virtual void toggle_recording() = 0;

protected:
    ~PhoneScreen() = default;
};

}  // namespace torvi::features
