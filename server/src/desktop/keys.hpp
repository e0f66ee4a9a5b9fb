// Keyboard and mouse input that the phone drives on the PC.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace torvi::keys {

namespace ev {
struct Move { std::int16_t dx = 0, dy = 0; bool operator==(const Move&) const = default; };
struct Wheel { std::int16_t vertical = 0, horizontal = 0; bool operator==(const Wheel&) const = default; };
struct Button { std::uint8_t id = 0; bool pressed = false; bool operator==(const Button&) const = default; };
// A Windows virtual-key code, as the phone sends it.
struct Key { std::uint16_t vk = 0; bool pressed = false; bool operator==(const Key&) const = default; };
struct Text { std::string text; bool operator==(const Text&) const = default; };
struct Release { bool operator==(const Release&) const = default; };
}  // namespace ev
using InputEvent = std::variant<ev::Move, ev::Wheel, ev::Button, ev::Key, ev::Text, ev::Release>;

// What remote input holds down, so it can be let go.
struct HeldInput {
    std::vector<std::uint8_t> buttons;
    std::vector<std::uint16_t> keys;
    bool empty() const { return buttons.empty() && keys.empty(); }
};

class Injector {
public:
    virtual ~Injector() = default;
    // The whole list as one injection; Release events produce nothing here.
    virtual void send_keys(const std::vector<InputEvent>& events) = 0;
    // A button-up for every held button and a key-up for every held key.
    virtual void send_input_list(const HeldInput& held) = 0;
};

// Until a synthesised-input backend lands: counts what it is given and
// injects nothing.
std::shared_ptr<Injector> default_injector();

}  // namespace torvi::keys
