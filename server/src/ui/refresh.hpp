// The window's refresh: one snapshot of the core turned into the values of
// the window's root properties.
// window_values is pure; apply_window_values only calls the setters, which
// ignore equal values, so re-applying an unchanged state emits nothing.
#pragma once

#include "link/feature_event.hpp"
#include "ui/commands.hpp"
#include "ui/lists.hpp"
#include "ui/window_fields.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvi::ui {

class WindowRoot;

// What the refresh writes: the snapshot's window fields as they are shown,
// then the values it computes (ui/window_fields.hpp). A kept value is absent
// when the state leaves it as it was.
struct WindowValues {
    std::string status_title;
#define TORVI_VALUE(kind, n, ...) TORVI_FIELD_TYPE(kind) n{};
#define TORVI_KEPT(kind, n, v) std::optional<TORVI_FIELD_TYPE(kind)> n;
    TORVI_WINDOW_FIELDS(TORVI_VALUE)
    TORVI_WINDOW_VALUES(TORVI_VALUE, TORVI_KEPT)
#undef TORVI_VALUE
#undef TORVI_KEPT
    bool operator==(const WindowValues&) const = default;
};

// mirror_control is the window's own switch (the phone-screen hint reads it).
WindowValues window_values(const UiSnapshot& snap, bool mirror_control);
void apply_window_values(WindowRoot& root, const WindowValues& values);
// Both, reading the switch from the root.
void refresh_window(WindowRoot& root, const UiSnapshot& snap);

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
