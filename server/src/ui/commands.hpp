// What the window and the tray ask of the core thread, and the copy of the
// core's state that the window shows. Plain values: no Qt type crosses into
// the core.
#pragma once

#include "link/protocol_sealed.hpp"
#include "ui/window_fields.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace torvi::ui {

// Commands compare equal field by field.
namespace cmd {
struct ToggleServer {
    bool operator==(const ToggleServer&) const = default;
};
struct SetVirtualWebcam {
    bool on = false;
    bool operator==(const SetVirtualWebcam&) const = default;
};
struct RegisterWebcam32 {
    bool operator==(const RegisterWebcam32&) const = default;
};
struct SaveDiagnostics {
    bool operator==(const SaveDiagnostics&) const = default;
};
struct InstallVirtualMic {
    bool operator==(const InstallVirtualMic&) const = default;
};
struct AllowFirewall {
    bool operator==(const AllowFirewall&) const = default;
};
struct SwitchAudioDriver {
    bool apply = false;
    bool operator==(const SwitchAudioDriver&) const = default;
};
struct UsePcInternet {
    bool operator==(const UsePcInternet&) const = default;
};
struct RunUpdate {
    bool operator==(const RunUpdate&) const = default;
};
struct OpenDocument {
    std::uint8_t which = 0;  // 0 web site, 1 notices, 2 log file
    bool operator==(const OpenDocument&) const = default;
};
struct PickFilesToSend {
    bool operator==(const PickFilesToSend&) const = default;
};
struct OpenReceivedFolder {
    bool operator==(const OpenReceivedFolder&) const = default;
};
struct OpenCopiedLinkOnPhone {
    bool operator==(const OpenCopiedLinkOnPhone&) const = default;
};
struct OpenBackupFolder {
    bool operator==(const OpenBackupFolder&) const = default;
};
struct PickReceiveFolder {
    bool operator==(const PickReceiveFolder&) const = default;
};
struct ResetReceiveFolder {
    bool operator==(const ResetReceiveFolder&) const = default;
};
struct ShowHistoryItem {
    std::uint64_t index = 0;
    std::uint64_t record_id = 0;  // what the row showed: a newer record may have moved it
    bool operator==(const ShowHistoryItem&) const = default;
};
struct CancelTransfer {
    bool operator==(const CancelTransfer&) const = default;
};
struct AnswerPairing {
    bool accept = false;
    std::uint32_t code = 0;  // the code the dialog showed
    bool operator==(const AnswerPairing&) const = default;
};
struct ForgetPairings {
    bool operator==(const ForgetPairings&) const = default;
};
struct FindPhone {
    bool ring = true;
    bool operator==(const FindPhone&) const = default;
};
struct SetRemoteInput {
    bool on = false;
    bool operator==(const SetRemoteInput&) const = default;
};
struct SetRequirePairing {
    bool on = false;
    bool operator==(const SetRequirePairing&) const = default;
};
struct SetClipAuto {
    bool on = false;
    bool operator==(const SetClipAuto&) const = default;
};
struct SetDeck {
    bool on = false;
    bool operator==(const SetDeck&) const = default;
};
struct SetNotifShow {
    bool on = false;
    bool operator==(const SetNotifShow&) const = default;
};
struct SetNotifSound {
    bool on = false;
    bool operator==(const SetNotifSound&) const = default;
};
struct SetNotifCalls {
    bool on = false;
    bool operator==(const SetNotifCalls&) const = default;
};
struct SetShowOnConnect {
    bool on = false;
    bool operator==(const SetShowOnConnect&) const = default;
};
struct SetMirrorTopmost {
    bool on = false;
    bool operator==(const SetMirrorTopmost&) const = default;
};
struct OpenPhoneScreen {
    bool operator==(const OpenPhoneScreen&) const = default;
};
struct ClosePhoneScreen {
    bool operator==(const ClosePhoneScreen&) const = default;
};
struct SetMonitorBrightness {
    std::uint8_t percent = 0;  // 0..100
    bool operator==(const SetMonitorBrightness&) const = default;
};
struct TurnOffMonitor {
    bool operator==(const TurnOffMonitor&) const = default;
};
struct OpenSoundSettings {
    bool operator==(const OpenSoundSettings&) const = default;
};
struct SendClipboard {
    bool operator==(const SendClipboard&) const = default;
};
struct SetModesAuto {
    bool on = false;
    bool operator==(const SetModesAuto&) const = default;
};
struct SetCallDuck {
    bool on = false;
    bool operator==(const SetCallDuck&) const = default;
};
struct ReplyToNotification {
    std::string text;
    std::uint64_t id = 0;
    bool operator==(const ReplyToNotification&) const = default;
};
struct DismissNotification {
    std::uint64_t id = 0;
    bool operator==(const DismissNotification&) const = default;
};
// The window's notice banner was closed.
struct ReadNotice {
    std::uint64_t id = 0;
    bool operator==(const ReadNotice&) const = default;
};
struct PressNotificationButton {
    std::uint64_t id = 0;
    std::uint8_t button = 0;
    bool operator==(const PressNotificationButton&) const = default;
};
struct SetCallPause {
    bool on = false;
    bool operator==(const SetCallPause&) const = default;
};
struct SendTestNotification {
    bool operator==(const SendTestNotification&) const = default;
};
struct BrowsePhoneFolder {
    std::string path;
    bool operator==(const BrowsePhoneFolder&) const = default;
};
struct OpenPhoneEntry {
    std::uint64_t index = 0;
    std::string name;           // the entry the row showed
    std::uint64_t revision = 0;  // of the listing the row came from
    bool operator==(const OpenPhoneEntry&) const = default;
};
struct PhoneFolderUp {
    bool operator==(const PhoneFolderUp&) const = default;
};
struct ReloadPhoneFolder {
    bool operator==(const ReloadPhoneFolder&) const = default;
};
struct FetchPhoneFile {
    std::uint64_t index = 0;
    bool open = false;
    std::string name;           // the entry the row showed
    std::uint64_t revision = 0;  // of the listing the row came from
    bool operator==(const FetchPhoneFile&) const = default;
};
struct SetMirrorControl {
    bool on = false;
    bool operator==(const SetMirrorControl&) const = default;
};
struct SetPhoneAudio {
    bool on = false;
    bool operator==(const SetPhoneAudio&) const = default;
};
struct SetRecording {
    bool on = false;
    bool operator==(const SetRecording&) const = default;
};
struct SetLaser {
    bool on = false;
    bool operator==(const SetLaser&) const = default;
};
struct SetPcSound {
    bool on = false;
    bool operator==(const SetPcSound&) const = default;
};
// The window came back on screen: its next snapshot is wanted now.
struct WindowShown {
    bool operator==(const WindowShown&) const = default;
};
}  // namespace cmd

// The index of each variant is fixed: the core dispatches on it.
using UiCommandVariant = std::variant<
    cmd::ToggleServer,
    cmd::SetVirtualWebcam,
    cmd::RegisterWebcam32,
    cmd::SaveDiagnostics,
    cmd::InstallVirtualMic,
    cmd::AllowFirewall,
    cmd::SwitchAudioDriver,
    cmd::UsePcInternet,
    cmd::RunUpdate,
    cmd::OpenDocument,
    cmd::PickFilesToSend,
    cmd::OpenReceivedFolder,
    cmd::OpenCopiedLinkOnPhone,
    cmd::OpenBackupFolder,
    cmd::PickReceiveFolder,
    cmd::ResetReceiveFolder,
    cmd::ShowHistoryItem,
    cmd::CancelTransfer,
    cmd::AnswerPairing,
    cmd::ForgetPairings,
    cmd::FindPhone,
    cmd::SetRemoteInput,
    cmd::SetRequirePairing,
    cmd::SetClipAuto,
    cmd::SetDeck,
    cmd::SetNotifShow,
    cmd::SetNotifSound,
    cmd::SetNotifCalls,
    cmd::SetShowOnConnect,
    cmd::SetMirrorTopmost,
    cmd::OpenPhoneScreen,
    cmd::ClosePhoneScreen,
    cmd::SetMonitorBrightness,
    cmd::TurnOffMonitor,
    cmd::OpenSoundSettings,
    cmd::SendClipboard,
    cmd::SetModesAuto,
    cmd::SetCallDuck,
    cmd::ReplyToNotification,
    cmd::DismissNotification,
    cmd::PressNotificationButton,
    cmd::SetCallPause,
    cmd::SendTestNotification,
    cmd::BrowsePhoneFolder,
    cmd::OpenPhoneEntry,
    cmd::PhoneFolderUp,
    cmd::ReloadPhoneFolder,
    cmd::FetchPhoneFile,
    cmd::SetMirrorControl,
    cmd::SetPhoneAudio,
    cmd::SetRecording,
    cmd::SetLaser,
    cmd::SetPcSound,
    cmd::WindowShown,
    cmd::ReadNotice>;

// One command. Copying, moving and destroying it are compiled once, in
// commands.cpp: the variant's tables for 55 kinds are costly to instantiate
// in every file that passes a command along.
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
static_assert(std::variant_size_v<torvi::ui::UiCommand> == 55);
