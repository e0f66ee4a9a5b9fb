// The phone as a deck of PC actions.
#pragma once

#include "base/chan.hpp"
#include "platform/input.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace torvi::platform {
class MonitorSystem;
}

namespace torvi::deck {

inline constexpr std::size_t request_capacity = 32;

struct DeckAction {
    std::uint8_t type = 0;
    std::string text;
};

// What the core passes on after a media or volume action.
namespace follow {
struct None { bool operator==(const None&) const = default; };
struct Media { std::uint8_t code = 0; bool operator==(const Media&) const = default; };  // 3 play/pause, 4 next, 5 previous
struct Volume { std::int8_t step = 0; bool operator==(const Volume&) const = default; };  // +1, -1, 0 mute
}  // namespace follow
using DeckFollowUp = std::variant<follow::None, follow::Media, follow::Volume>;

struct DeckResult {
    bool ok = false;
    std::string text;
    DeckFollowUp follow_up = follow::None{};
};

DeckResult success(std::string_view text, DeckFollowUp follow_up = follow::None{});
DeckResult failure(std::string_view text);

// What the actions act on; tests swap in fakes.
struct DeckServices {
    std::shared_ptr<platform::InputDevice> input;
    std::shared_ptr<platform::MonitorSystem> monitors;
    std::function<bool()> desktop_locked;
    std::function<DeckResult(std::string_view password, std::string_view command)> obs;
    // The system's own steps; each gives the system's error text.
    std::function<std::expected<void, std::string>(const std::string&)> open;
    std::function<std::expected<void, std::string>(const std::string&, const std::vector<std::string>&)> start;
    std::function<std::expected<void, std::string>()> lock, suspend, cancel_power_off;
    std::function<std::expected<void, std::string>(bool restart)> power_off_soon;
};

// Why `target` did not open, in Portuguese: the desktop's default program
// for it, which failed; else no file manager for a folder, no program for
// the file's type, else the target itself. Blocks on xdg-mime.
std::string open_failure_text(const std::string& target);

// The real desktop.
DeckServices default_services();

// Carries out one action on the calling thread.
DeckResult run_action(std::uint8_t type, std::string_view text, const DeckServices& services);

inline constexpr std::string_view deck_thread_name = "torvi-deck";

// The worker deck_thread_name: one action at a time, in arrival order, until the
// deck channel closes.
void run_deck_worker(chan::Receiver<DeckAction>& rx, const chan::Sender<DeckResult>& results,
                     const DeckServices& services);
bool spawn_deck_thread(chan::Receiver<DeckAction> rx, chan::Sender<DeckResult> results,
                       DeckServices services = default_services());

}  // namespace torvi::deck
