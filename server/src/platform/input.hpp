// Synthesised keyboard and mouse input on the user's desktop.
#pragma once

#include <cstdint>
#include <memory>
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

class InputDevice {
public:
    virtual ~InputDevice() = default;
    // Inserts the records in order as one batch; returns how many were
    // inserted (0 when there is no desktop to insert into).
    virtual std::size_t send(const std::vector<InputRecord>& records) = 0;
};

// XTest on $DISPLAY; without an X display nothing is ever inserted.
std::shared_ptr<InputDevice> default_input_device();

// XTest on the named display (tests).
std::shared_ptr<InputDevice> x_input_device(const char* display_name);

}  // namespace torvi::platform
