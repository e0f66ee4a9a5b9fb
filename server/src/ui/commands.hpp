// What the window and the tray ask of the core thread, and the copy of the
// core's state that the window shows. Plain values: no Qt type crosses into
// the core.
#pragma once

#include "base/window_commands.hpp"
#include "link/protocol_sealed.hpp"
#include "ui/window_fields.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace torvi::ui {

// The kinds of a command's member (base/window_commands.hpp).
#define TORVI_CMD_TYPE_flag bool
#define TORVI_CMD_TYPE_index std::uint64_t
#define TORVI_CMD_TYPE_id std::uint64_t
#define TORVI_CMD_TYPE_small_id std::uint64_t
#define TORVI_CMD_TYPE_byte_2 std::uint8_t
#define TORVI_CMD_TYPE_byte_100 std::uint8_t
#define TORVI_CMD_TYPE_byte_255 std::uint8_t
#define TORVI_CMD_TYPE_code std::uint32_t
#define TORVI_CMD_TYPE_text std::string
#define TORVI_CMD_TYPE(kind) TORVI_CMD_TYPE_##kind

// One struct per row of TORVI_WINDOW_COMMANDS. Commands compare equal field
// by field.
namespace cmd {
#define TORVI_CMD_MEMBER(kind, n, v) TORVI_CMD_TYPE(kind) n = v;
#define TORVI_CMD_STRUCT(N, ...)                                  \
    struct N {                                                    \
        TORVI_MEMBER_EACH(TORVI_CMD_MEMBER, __VA_ARGS__)          \
        bool operator==(const N&) const = default;                \
    };
#define TORVI_CMD_C(N, ...) TORVI_CMD_STRUCT(N, __VA_ARGS__)
#define TORVI_CMD_S(N, key, v) TORVI_CMD_STRUCT(N, N, (flag, on, false))
#define TORVI_CMD_H(...) TORVI_CMD_STRUCT(TORVI_HEAD(__VA_ARGS__), __VA_ARGS__)
TORVI_WINDOW_COMMANDS(TORVI_CMD_C, TORVI_CMD_S, TORVI_CMD_H)
#undef TORVI_CMD_C
#undef TORVI_CMD_S
#undef TORVI_CMD_H
#undef TORVI_CMD_STRUCT
#undef TORVI_CMD_MEMBER
}  // namespace cmd

namespace detail {
template <class First, class... Commands>
struct CommandVariant {
    using type = std::variant<Commands...>;
};
}  // namespace detail

// In the rows' order. The index of each variant is fixed: the core
// dispatches on it.
#define TORVI_CMD_NAME(N, ...) , cmd::N
#define TORVI_CMD_H_NAME(...) , cmd::TORVI_HEAD(__VA_ARGS__)
using UiCommandVariant =
    detail::CommandVariant<void TORVI_WINDOW_COMMANDS(TORVI_CMD_NAME, TORVI_CMD_NAME, TORVI_CMD_H_NAME)>::type;
#undef TORVI_CMD_NAME
#undef TORVI_CMD_H_NAME

// One command. Copying, moving and destroying it are compiled once, in
// commands.cpp: the variant's tables for all its kinds are costly to
// instantiate in every file that passes a command along.
struct UiCommand : UiCommandVariant {
    using UiCommandVariant::UiCommandVariant;
    UiCommand();
    UiCommand(const UiCommand&);
    UiCommand(UiCommand&&) noexcept;
    UiCommand& operator=(const UiCommand&);
    UiCommand& operator=(UiCommand&&) noexcept;
    ~UiCommand();
};

using protocol::PhoneReport;

struct PhoneFolderState;

// Every snapshot describes the whole current state, never a change: a window
// shown again catches up from the next one. The default is "nothing known".
// The workers' status texts (link, folders, webcam, mic, phone audio,
// recordings, update) come untranslated; the window shows them in its
// language of the moment.
struct UiSnapshot {
    // Shown as they are (ui/window_fields.hpp).
#define TORVI_SNAPSHOT_FIELD(kind, n, v, note) TORVI_FIELD_TYPE(kind) n = v;
    TORVI_WINDOW_FIELDS(TORVI_SNAPSHOT_FIELD)
#undef TORVI_SNAPSHOT_FIELD

    // What the refresh computes the window's other values from.
    // Server and phone connection.
    std::optional<std::string> peer;  // present exactly while a phone is connected
    std::string phone_name;
    std::string phone_address;
    bool peer_on_usb = false;
    std::vector<std::string> paired_names;
    bool forget_unwritten = false;  // the last forget is not on disk yet
    std::string status_line;  // pairing and security state, or a recent notice

    // PC sound on the phone.
    bool app_switches_sound = false;
    std::string stream_text;
    std::uint32_t stream_kbps = 0;
    float latency_ms = 0;
    std::vector<float> latency_history;  // oldest first, at most 60; negative: no session
    std::string capture_device;
    std::string capture_format;  // the running capture's format and period, " · " between them

    // Phone state.
    std::int32_t battery_percent = -1;
    float battery_temp_c = 0;
    std::string battery_text;
    std::optional<PhoneReport> phone_report;

    // Versions.
    std::string offered_app_version;

    // Pairing request.
    std::optional<std::uint32_t> pairing_code;
    std::uint32_t pairing_seconds_left = 0;

    // Files.
    bool link_up = false;
    std::string link_status;
    std::string transfer_name;
    bool transfer_busy = false;
    bool transfer_incoming = false;
    std::uint64_t transfer_done = 0;
    std::uint64_t transfer_total = 0;
    double transfer_speed = 0;
    std::uint64_t send_queue_len = 0;
    // A file offered to the phone that waits for its accept; none: empty name.
    std::string offer_name;
    std::string offer_time;  // local "HH:MM" of its latest offer
    std::uint32_t offer_count = 0;
    std::string backup_dir;
    // The phone-folder browser; shared, since it holds up to 2,000 entries and
    // changes seldom. None: nothing to show.
    std::shared_ptr<const PhoneFolderState> phone_folder;

    // Webcam, microphone and phone screen.
    std::string webcam_status;
    std::string mic_status;
    bool mic_in_use = false;
    bool phone_screen_control_ready = false;
    std::string phone_screen_control_status;

    // PC tools.
    std::optional<std::uint32_t> brightness;

    // What the window's lists follow besides the snapshot: the app state's
    // change count and the local date ("today" in the notifications' count).
    std::uint64_t lists_changes = 0;
    std::string today;

    bool operator==(const UiSnapshot&) const = default;
};

}  // namespace torvi::ui

template <>
struct std::variant_size<torvi::ui::UiCommand> : std::variant_size<torvi::ui::UiCommandVariant> {};
