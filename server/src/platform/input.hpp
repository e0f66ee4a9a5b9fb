// Synthesised keyboard and mouse input on the user's desktop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace torvi::platform {

// One input record. Keys are Windows virtual-key codes, the phone's and the
// deck's vocabulary; wheel amounts are in 120ths of a notch.
struct InputRecord {
    enum class Kind : std::uint8_t { Move, Wheel, HWheel, Button, Key, Char };
    enum class Mouse : std::uint8_t { Left, Right, Middle };
    Kind kind = Kind::Move;
    std::int32_t dx = 0, dy = 0;  // Move
    std::int32_t amount = 0;      // Wheel, HWheel: positive is away from the user / to the right
    Mouse button = Mouse::Left;   // Button
    std::uint16_t vk = 0;         // Key
    char32_t ch = 0;              // Char: a Unicode character, typed whatever the keyboard layout
    bool release = false;         // Button, Key, Char
    bool operator==(const InputRecord&) const = default;
};

// The X device's thread that gives borrowed key codes back.
inline constexpr const char* keymap_thread_name = "torvi-keymap";
// The RemoteDesktop portal's session request, on Wayland.
inline constexpr const char* portal_thread_name = "torvi-portal";

// Whether input reaches the windows, and why not.
enum class InputReach : std::uint8_t {
    Delivered,
    Idle,         // consent not asked yet: the next input asks for it
    Asking,       // the desktop asks the user for consent
    Refused,      // the user said no on the PC
    Unavailable,  // this desktop gives no way in, or not into the focused window
};

class InputDevice {
public:
    virtual ~InputDevice() = default;
    // Inserts the records in order as one batch; returns how many were
    // inserted (0 when there is no desktop to insert into).
    virtual std::size_t send(const std::vector<InputRecord>& records) = 0;
    // Sends the records as send() does, then gives `done` how many went in
    // and the reach right after them. A device that queues calls `done` on
    // its own thread once the batch went, or at once when it dropped it.
    virtual void send_then(const std::vector<InputRecord>& records,
                           std::function<void(std::size_t sent, InputReach reach)> done) {
        const std::size_t n = send(records);
        done(n, reach());
    }
    // As of the last batch (or the consent asked since); never waits.
    virtual InputReach reach() const { return InputReach::Delivered; }
    // Forgets a refusal, so that the next input asks again; never waits.
    virtual void ask_again() {}
    // Whether the character goes as a key every program reads. One the
    // layout lacks may go as Unicode entry (Ctrl+Shift+U, its code in hex,
    // space), which GTK programs and IBus read and others take as those
    // keys. May wait for a batch being sent.
    virtual bool types_everywhere(char32_t) { return true; }
};

// The session's way in: on a Wayland session (XDG_SESSION_TYPE=wayland or
// WAYLAND_DISPLAY set) the RemoteDesktop portal, else XTest on $DISPLAY;
// without either nothing is ever inserted.
std::shared_ptr<InputDevice> default_input_device();

// The desktop portal's RemoteDesktop session on the session bus (tests:
// `bus_address` names a private bus). The session, and with it the consent
// dialog, is asked for at the first batch, on a thread of its own;
// `before_asking` runs there first, where a test has that fail.
std::shared_ptr<InputDevice> portal_input_device(std::string bus_address = {},
                                                 std::function<void()> before_asking = {});

// Where a portal that can remember the consent (restore token) has it kept
// across runs; set once before the first input.
struct ConsentStore {
    std::function<std::string()> load;
    std::function<void(const std::string&)> save;
};
void keep_input_consent(ConsentStore store);

// XTest on the named display (tests); `before_restore` runs on the keymap
// thread before it gives lent codes back, where a test has that fail.
std::shared_ptr<InputDevice> x_input_device(const char* display_name, std::function<void()> before_restore = {});

}  // namespace torvi::platform
