// The small messages a paired phone and the PC exchange inside sealed
// records: their kinds, and the readers of the phone's remote input and
// report. Pure functions over byte buffers, as in protocol.hpp.
#pragma once

#include "link/protocol.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace torvi::protocol {

// Inner kinds, named by what the phone sends; the PC's records reuse the numbers.
namespace sealed {
inline constexpr std::uint8_t deck = 1, clip_text = 2, battery = 3, clip_request = 4, remote_input = 5,
                              laser = 6, clip_text_sensitive = 7, phone_report = 8;
// PC to phone.
inline constexpr std::uint8_t deck_reply = 1, find_phone = 3, input_ack = 4, perf = 5, lock_state = 6;
}  // namespace sealed

struct SealedKindInfo {
    std::uint8_t kind;
    std::string_view name;  // its constant's name above
    Direction direction;
    // Shortest data (after the kind byte) the PC acts on; 0 for the PC's own
    // kinds and for one whose data is not read.
    std::size_t min_length;
};

// Every kind of both directions, by value, the phone's before the PC's.
std::span<const SealedKindInfo> sealed_kinds();
// The entry of a kind the phone sends, or nullptr for one the PC does not read.
const SealedKindInfo* sealed_from_phone(std::uint8_t kind);

// Input flags of the acknowledgement.
inline constexpr std::uint8_t input_enabled = 1, input_blocked_by_elevation = 2, input_desktop_locked = 4;
// Bit 1 read as the phone reads it: the input did not reach the foreground window.
inline constexpr std::uint8_t input_not_delivered = input_blocked_by_elevation;

// ---- Remote input ------------------------------------------------------------

namespace ev {
struct Move { std::int16_t dx = 0, dy = 0; bool operator==(const Move&) const = default; };
struct Wheel { std::int16_t vertical = 0, horizontal = 0; bool operator==(const Wheel&) const = default; };
// 0 left, 1 right, 2 middle.
struct Button { std::uint8_t id = 0; bool pressed = false; bool operator==(const Button&) const = default; };
// A Windows virtual-key code, as the phone sends it.
struct Key { std::uint16_t vk = 0; bool pressed = false; bool operator==(const Key&) const = default; };
struct Text { std::string text; bool operator==(const Text&) const = default; };
// Let go of everything held; the core acts on it, it produces no record.
struct Release { bool operator==(const Release&) const = default; };
}  // namespace ev
using InputEvent = std::variant<ev::Move, ev::Wheel, ev::Button, ev::Key, ev::Text, ev::Release>;

struct RemoteInput {
    std::uint32_t sequence = 0;
    std::vector<InputEvent> events;
};

// A record holds at least its sequence number.
inline constexpr std::size_t remote_input_min = 4;
// None when the record is short, has an unknown letter or an event cut short.
std::optional<RemoteInput> parse_remote_input(ByteView data);

// ---- Phone report ------------------------------------------------------------

// The phone's last report of memory, storage, network and heat.
struct PhoneReport {
    bool memory_total_known = false;
    std::uint32_t memory_total_mib = 0;
    std::uint32_t storage_free_mib = 0;
    std::uint32_t storage_total_mib = 0;  // 0 unknown
    std::uint16_t link_mbps = 0;          // 0 unknown
    std::uint16_t wifi_mhz = 0;
    bool on_usb = false;
    bool battery_saver = false;
    std::uint8_t memory_used_percent = 0;
    std::uint8_t thermal_state = 0;  // 0 normal .. 3 very hot
    std::int8_t wifi_rssi = 0;       // dBm; only a negative value is a reading

    bool operator==(const PhoneReport&) const = default;
};

// None below 11 bytes; the extended fields count from 21.
inline constexpr std::size_t phone_report_min = 11, phone_report_full = 21;
std::optional<PhoneReport> parse_phone_report(ByteView data);

}  // namespace torvi::protocol
