// What the window and the tray ask of the core thread, and the copy of the
// core's state that the window shows. Plain values: no Qt type crosses into
// the core.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace torvi::ui {

namespace cmd {
struct ToggleServer {};
struct SetVirtualWebcam {
    bool on = false;
};
struct RegisterWebcam32 {};
struct SaveDiagnostics {};
struct InstallVirtualMic {};
struct AllowFirewall {};
struct SwitchAudioDriver {
    bool apply = false;
};
struct UsePcInternet {};
struct RunUpdate {};
struct OpenDocument {
    std::uint8_t which = 0;  // 0 web site, 1 notices, 2 log file
};
struct PickFilesToSend {};
struct OpenReceivedFolder {};
struct OpenCopiedLinkOnPhone {};
struct OpenBackupFolder {};
struct PickReceiveFolder {};
struct ResetReceiveFolder {};
struct ShowHistoryItem {
    std::uint64_t index = 0;
};
struct CancelTransfer {};
struct AnswerPairing {
    bool accept = false;
    std::uint32_t code = 0;  // the code the dialog showed
};
struct ForgetPairings {};
struct FindPhone {
    bool ring = true;
};
struct SetRemoteInput {
    bool on = false;
};
struct SetRequirePairing {
    bool on = false;
};
struct SetClipAuto {
    bool on = false;
};
struct SetDeck {
    bool on = false;
};
struct SetNotifShow {
    bool on = false;
};
struct SetNotifSound {
    bool on = false;
};
struct SetNotifCalls {
    bool on = false;
};
struct SetShowOnConnect {
    bool on = false;
};
struct SetMirrorTopmost {
    bool on = false;
};
struct OpenPhoneScreen {};
struct ClosePhoneScreen {};
struct SetMonitorBrightness {
    std::uint8_t percent = 0;  // 0..100
};
struct TurnOffMonitor {};
struct OpenSoundSettings {};
struct SendClipboard {};
struct SetModesAuto {
    bool on = false;
};
struct SetCallDuck {
    bool on = false;
};
struct ReplyToNotification {
    std::string text;
    std::uint64_t id = 0;
};
struct DismissNotification {
    std::uint64_t id = 0;
};
struct PressNotificationButton {
    std::uint64_t id = 0;
    std::uint8_t button = 0;
};
struct SetCallPause {
    bool on = false;
};
struct SendTestNotification {};
struct BrowsePhoneFolder {
    std::string path;
};
struct OpenPhoneEntry {
    std::uint64_t index = 0;
};
struct PhoneFolderUp {};
struct ReloadPhoneFolder {};
struct FetchPhoneFile {
    std::uint64_t index = 0;
    bool open = false;
};
struct SetMirrorControl {
    bool on = false;
};
struct SetPhoneAudio {
    bool on = false;
};
struct SetRecording {
    bool on = false;
};
struct SetLaser {
    bool on = false;
};
struct SetPcSound {
    bool on = false;
};
}  // namespace cmd

// The index of each variant is fixed: the core dispatches on it.
using UiCommand = std::variant<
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
    cmd::SetPcSound>;
static_assert(std::variant_size_v<UiCommand> == 53);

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

// Every snapshot describes the whole current state, never a change: a window
// shown again catches up from the next one. The default is "nothing known".
struct UiSnapshot {
    // Server and phone connection.
    bool server_on = false;
    std::optional<std::string> peer;  // present exactly while a phone is connected
    std::string phone_name;
    std::string phone_address;
    bool peer_on_usb = false;
    bool phone_paired = false;
    std::vector<std::string> paired_names;
    bool find_phone_active = false;
    std::string status_line;  // pairing and security state, or a recent notice

    // PC sound on the phone.
    bool streaming = false;
    bool app_switches_sound = false;
    std::string stream_text;
    std::uint32_t stream_kbps = 0;
    float latency_ms = 0;
    std::vector<float> latency_history;  // oldest first, at most 60; negative: no session
    std::string capture_device;
    std::string capture_format;

    // Phone state.
    std::int32_t battery_percent = -1;
    float battery_temp_c = 0;
    bool battery_charging = false;
    std::string battery_text;
    std::optional<PhoneReport> phone_report;

    // Versions and notices.
    std::string phone_app_version;
    std::string offered_app_version;
    std::string notice;  // bind failure, refused device, version mismatch

    // Pairing request.
    std::optional<std::uint32_t> pairing_code;
    std::uint32_t pairing_seconds_left = 0;
    std::string pairing_request_name;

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
    std::string recv_dir;
    std::string recv_dir_stats;
    bool recv_dir_custom = false;
    std::string backup_dir;
    std::string backup_dir_stats;

    // Webcam, microphone and phone screen.
    std::string webcam_status;
    bool webcam_on = false;
    bool webcam_in_use = false;
    bool webcam_registration_known = false;
    std::string mic_status;
    bool mic_in_use = false;
    bool mic_cable_missing = false;
    bool phone_screen_open = false;
    std::string phone_audio_status;
    bool phone_audio_on = false;

    // PC, network and audio-driver tools.
    std::optional<std::uint32_t> brightness;
    bool usb_adapter_present = false;
    bool usb_adapter_up = false;
    bool usb_metric_running = false;
    bool firewall_attention = false;
    bool firewall_applying = false;
    std::string output_latency_text;
    std::string driver_switch_result;
    std::uint32_t latency_card_state = 0;
    bool low_latency_ok = false;
    bool driver_switch_running = false;
    std::uint8_t pc_mode = 0;
};

}  // namespace torvi::ui
