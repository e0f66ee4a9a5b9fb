// The window's refresh: one snapshot of the core, with the few shared states
// read beside it, turned into the values of the window's root properties.
// window_values is pure; apply_window_values only calls the setters, which
// ignore equal values, so re-applying an unchanged state emits nothing.
#pragma once

#include "link/feature_event.hpp"
#include "ui/commands.hpp"
#include "ui/lists.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvi::ui {

class WindowRoot;

struct RecordingView {
    std::string text;
    bool recording = false;
};

struct UpdateView {
    std::string status;  // Portuguese, may be empty
    std::optional<std::string> version;
    float fraction = 0;
    bool downloading = false;
};

// What the refresh reads beside the snapshot, copied from the owners' states.
struct RefreshSources {
    RecordingView screen_recording;
    RecordingView webcam_recording;
    bool phone_screen_control_ready = false;
    std::string phone_screen_control_status;  // Portuguese
    UpdateView update;
    std::uint64_t phone_log_count = 0;
};

// Every property the refresh writes, in the order it writes them. K marks
// those that some states leave as they were: absent means "keep".
#define TORVI_REFRESH_VALUES(X, K)            \
    X(bool, server_on)                        \
    X(bool, phone_present)                    \
    X(std::string, status_title)              \
    X(bool, streaming)                        \
    X(std::string, status_detail)             \
    X(std::string, notice_text)               \
    X(bool, phone_paired)                     \
    X(std::string, link_text)                 \
    X(bool, usb_adapter_present)              \
    X(bool, usb_adapter_up)                   \
    X(bool, usb_metric_running)               \
    X(std::string, latency_text)              \
    X(std::string, stream_kbps_text)          \
    X(std::string, latency_chart)             \
    X(int, battery_percent)                   \
    X(bool, battery_charging)                 \
    X(std::string, battery_detail_text)       \
    X(int, phone_card_state)                  \
    X(std::string, phone_card_name)           \
    X(std::string, phone_card_hint)           \
    X(std::string, memory_percent_text)       \
    X(double, memory_used)                    \
    X(std::string, memory_detail_text)        \
    X(std::string, storage_free_text)         \
    X(double, storage_used)                   \
    X(std::string, storage_detail_text)       \
    X(std::string, thermal_text)              \
    K(int, thermal_level)                     \
    X(bool, battery_saver)                    \
    X(std::string, network_text)              \
    K(bool, phone_on_usb)                     \
    K(int, signal_level)                      \
    X(std::string, capture_device_text)       \
    X(std::string, capture_detail_text)       \
    X(std::string, transfer_state_text)       \
    X(double, transfer_progress)              \
    X(std::string, transfer_line)             \
    X(std::string, camera_mic_summary)        \
    X(std::string, webcam_line)               \
    X(std::string, mic_line)                  \
    X(int, transfer_count)                    \
    X(bool, transfer_active)                  \
    X(bool, transfer_not_sending)             \
    X(std::string, transfer_text)             \
    X(std::string, transfer_detail_text)      \
    K(double, transfer_detail_progress)       \
    X(std::string, recv_dir_text)             \
    X(std::string, recv_dir_path)             \
    X(std::string, recv_stats_text)           \
    X(bool, recv_dir_custom)                  \
    X(std::string, backup_dir_text)           \
    X(std::string, backup_stats_text)         \
    X(std::string, pairing_text)              \
    X(std::string, pairing_status_text)       \
    X(std::string, pairing_detail_text)       \
    X(bool, find_phone_active)                \
    X(bool, has_paired_phones)                \
    X(std::string, webcam_state_text)         \
    X(bool, webcam_registration_known)        \
    X(bool, webcam_on)                        \
    X(std::string, mic_state_text)            \
    X(bool, mic_cable_missing)                \
    X(bool, phone_screen_open)                \
    X(bool, brightness_available)             \
    X(bool, firewall_attention)               \
    X(bool, wifi_firewall_blocked)            \
    X(std::string, output_latency_text)       \
    X(std::string, driver_switch_result)      \
    X(int, latency_card_state)                \
    X(bool, low_latency_ok)                   \
    X(bool, driver_switch_running)            \
    X(bool, firewall_applying)                \
    X(std::string, version_text)              \
    X(std::string, update_version)            \
    X(bool, update_downloading)               \
    X(double, update_progress)                \
    X(std::string, update_status_text)        \
    X(int, phone_log_count)                   \
    X(std::string, phone_app_version)         \
    X(bool, phone_app_update_ready)           \
    X(std::string, phone_app_update_text)     \
    X(std::string, pairing_code_text)         \
    X(std::string, pairing_phone_name)        \
    X(double, pairing_time_left)              \
    X(bool, screen_recording)                 \
    X(std::string, screen_recording_text)     \
    X(bool, webcam_recording)                 \
    X(std::string, webcam_recording_text)     \
    X(bool, webcam_in_use)                    \
    X(std::string, mirror_hint)               \
    X(bool, phone_audio_on)                   \
    X(std::string, phone_audio_status)        \
    X(int, pc_mode)                           \
    X(std::string, mode_text)

struct WindowValues {
#define TORVI_VALUE(T, n) T n{};
#define TORVI_KEPT(T, n) std::optional<T> n;
    TORVI_REFRESH_VALUES(TORVI_VALUE, TORVI_KEPT)
#undef TORVI_VALUE
#undef TORVI_KEPT
    bool operator==(const WindowValues&) const = default;
};

// mirror_control is the window's own switch (the phone-screen hint reads it).
WindowValues window_values(const UiSnapshot& snap, const RefreshSources& src, bool mirror_control);
void apply_window_values(WindowRoot& root, const WindowValues& values);
// Both, reading the switch from the root.
void refresh_window(WindowRoot& root, const UiSnapshot& snap, const RefreshSources& src);

// Text helpers of the window (byte sizes: i18n::format_size_mib).
std::string format_megabytes(std::uint64_t mib);
std::string latency_chart_path(const std::vector<float>& history);
// The part before the first " · ", and of that before the first " (".
std::string refresh_text_helper(std::string_view text);
// "…/parent/last" from three "/"-separated parts up.
std::string path_display_text(std::string_view path);
// The first code point in upper case (all of its upper-case mapping).
std::string capitalize_first(std::string_view text);
// "ddd ddd".
std::string pairing_code_text(std::uint32_t code);
// The phone's version is lower, part by part ("2.x" reads as 2.0).
bool phone_app_older(std::string_view phone, std::string_view offered);

// The phone-folder browser as the tick shows it.
struct PhoneFolderState {
    std::string path;
    std::vector<link::PhoneEntry> entries;
    std::string error;  // Portuguese; empty when none
    std::uint64_t revision = 0;
    bool truncated = false;
    bool loading = false;
};


std::string phone_folder_summary(const PhoneFolderState& state);
std::vector<PhoneFolderRow> phone_folder_rows(const PhoneFolderState& state);
// The path, loading, failed, summary and revision properties.
void apply_phone_folder(WindowRoot& root, const PhoneFolderState& state);

}  // namespace torvi::ui
