// The window's fields, each declared once. A row of TORVI_WINDOW_FIELDS is a
// member of the core's snapshot, copied by the refresh to the root property
// of the same name; a row of TORVI_WINDOW_VALUES is a root property that the
// refresh computes from the snapshot (ui/refresh.cpp). The root gives each a
// getter under its name, a write_<name> setter that ignores an equal value
// and <name>Changed. Qt-free: the core fills the snapshot from it.
#pragma once

#include <string>

// The kinds of field. The root holds both texts as QString; a tr_text comes
// untranslated from its worker, and the window shows it in its language of
// the moment.
#define TORVI_FIELD_TYPE_bool bool
#define TORVI_FIELD_TYPE_int int
#define TORVI_FIELD_TYPE_double double
#define TORVI_FIELD_TYPE_text std::string
#define TORVI_FIELD_TYPE_tr_text std::string
#define TORVI_FIELD_TYPE(kind) TORVI_FIELD_TYPE_##kind

// Published by the core as the window shows them: kind, name, start value
// (the window's until the first snapshot, and a snapshot's until it is
// filled), and who fills it (core/snapshot.cpp).
#define TORVI_WINDOW_FIELDS(X)                                                      \
    X(bool, server_on, true, "the server switch")                                   \
    X(bool, streaming, false, "the PC-sound session")                               \
    X(bool, phone_paired, false, "the PC-sound session")                            \
    X(text, phone_app_version, "", "the PC-sound session")                          \
    X(text, notice_text, "", "the core: bind failure, refused device, versions")    \
    X(tr_text, unread_notice, "", "the core's oldest notice not yet read")          \
    X(text, send_menu_entry, "", "the file manager's send entry written at start")  \
    X(int, unread_notice_id, 0, "the core's oldest notice not yet read")            \
    X(bool, find_phone_active, false, "the core's find-the-phone ring")             \
    X(int, pc_mode, 0, "the core's PC modes")                                       \
    X(tr_text, pc_mode_blind_spot, "", "the core's PC modes")                       \
    X(bool, battery_charging, false, "the phone's battery message")                 \
    X(text, pairing_phone_name, "", "the pairing request")                          \
    X(bool, usb_adapter_present, false, "the USB network path")                     \
    X(bool, usb_adapter_up, false, "the USB network path")                          \
    X(bool, usb_metric_running, false, "the USB network path")                      \
    X(bool, firewall_attention, false, "the firewall worker")                       \
    X(bool, firewall_applying, false, "the firewall worker")                        \
    X(bool, wifi_firewall_blocked, false, "the firewall worker")                    \
    X(int, firewall_reader, 0, "the firewall worker")                               \
    X(text, output_latency_text, "", "the audio-driver module")                     \
    X(text, output_name, "", "the audio-driver module")                             \
    X(tr_text, driver_switch_result, "", "the audio-driver module")                 \
    X(int, latency_card_state, 0, "the audio-driver module")                        \
    X(bool, low_latency_ok, false, "the audio-driver module")                       \
    X(bool, driver_switch_running, false, "the audio-driver module")                \
    X(text, recv_dir_path, "", "the folder-statistics worker")                      \
    X(tr_text, recv_stats_text, "", "the folder-statistics worker")                 \
    X(bool, recv_dir_custom, false, "the folder-statistics worker")                 \
    X(tr_text, backup_stats_text, "", "the folder-statistics worker")               \
    X(int, toast_reply_offer, 0, "the notification service")                        \
    X(bool, webcam_on, false, "the webcam worker")                                  \
    X(bool, webcam_in_use, false, "the webcam worker")                              \
    X(bool, webcam_registration_known, false, "the webcam worker")                  \
    X(bool, mic_cable_missing, false, "the microphone worker")                      \
    X(bool, phone_audio_on, false, "the phone-audio worker")                        \
    X(tr_text, phone_audio_status, "", "the phone-audio worker")                    \
    X(bool, phone_screen_open, false, "the phone-screen worker")                    \
    X(bool, screen_recording, false, "the phone-screen recording")                  \
    X(tr_text, screen_recording_text, "", "the phone-screen recording")             \
    X(bool, webcam_recording, false, "the webcam recording")                        \
    X(tr_text, webcam_recording_text, "", "the webcam recording")                   \
    X(text, update_version, "", "the update check")                                 \
    X(bool, update_check_failed, false, "the update check")                         \
    X(bool, update_checked, false, "the update check")                              \
    X(bool, update_downloading, false, "the update download")                       \
    X(double, update_progress, 0, "the update download")                            \
    X(tr_text, update_status_text, "", "the update download")                       \
    X(int, phone_log_count, 0, "the phone-log captures folder")                     \
    X(tr_text, monitor_failure, "", "the monitor worker's guard")                   \
    X(tr_text, mirror_failure, "", "the phone-screen worker's guard")               \
    X(tr_text, laser_failure, "", "the laser worker's guard, or why no dot shows")  \
    X(tr_text, remote_input_failure, "", "the remote-input workers' guards")        \
    X(tr_text, deck_failure, "", "the deck worker's guard")                         \
    X(tr_text, clip_auto_failure, "", "the clipboard worker's guard")               \
    X(tr_text, diagnostics_hint, "", "the diagnostics report's folder")            \
    X(tr_text, files_answer, "", "the page's click answers")                        \
    X(bool, files_answer_ok, false, "the page's click answers")                     \
    X(tr_text, about_answer, "", "the page's click answers")                        \
    X(bool, about_answer_ok, false, "the page's click answers")                     \
    X(tr_text, system_answer, "", "the page's click answers")                       \
    X(bool, system_answer_ok, false, "the page's click answers")                    \
    X(tr_text, webcam_answer, "", "the page's click answers")                       \
    X(bool, webcam_answer_ok, false, "the page's click answers")                    \
    X(tr_text, monitor_answer, "", "the page's click answers")                      \
    X(bool, monitor_answer_ok, false, "the page's click answers")                   \
    X(tr_text, messages_answer, "", "the page's click answers")                     \
    X(bool, messages_answer_ok, false, "the page's click answers")                  \
    X(tr_text, screen_answer, "", "the page's click answers")                       \
    X(bool, screen_answer_ok, false, "the page's click answers")

// Computed by the refresh from the snapshot: kind, name, start value. K marks
// those that some states leave as they were.
#define TORVI_WINDOW_VALUES(X, K)                 \
    X(bool, phone_present, false)                 \
    X(text, status_detail, "")                    \
    X(text, link_text, "")                        \
    X(text, latency_text, "—")                    \
    X(text, stream_kbps_text, "—")                \
    X(text, latency_chart, "")                    \
    X(int, battery_percent, -1)                   \
    X(text, battery_detail_text, "")              \
    X(int, phone_card_state, 0)                   \
    X(text, phone_card_name, "")                  \
    X(text, phone_card_hint, "")                  \
    X(text, memory_percent_text, "—")             \
    X(double, memory_used, -1)                    \
    X(text, memory_detail_text, "")               \
    X(text, storage_free_text, "—")               \
    X(double, storage_used, -1)                   \
    X(text, storage_detail_text, "")              \
    X(text, thermal_text, "")                     \
    K(int, thermal_level, 0)                      \
    X(bool, battery_saver, false)                 \
    X(text, network_text, "")                     \
    K(bool, phone_on_usb, false)                  \
    K(int, signal_level, 0)                       \
    X(text, capture_device_text, "—")             \
    X(text, capture_detail_text, "")              \
    X(text, transfer_state_text, "")              \
    X(double, transfer_progress, -1)              \
    X(text, transfer_line, "")                    \
    X(text, camera_mic_summary, "")               \
    X(text, webcam_line, "")                      \
    X(text, mic_line, "")                         \
    X(int, transfer_count, 0)                     \
    X(bool, transfer_active, false)               \
    X(bool, transfer_waiting, false)              \
    X(bool, transfer_not_sending, true)           \
    X(text, transfer_text, "")                    \
    X(text, transfer_detail_text, "")             \
    K(double, transfer_detail_progress, 0)        \
    X(text, recv_dir_text, "")                    \
    X(text, backup_dir_text, "")                  \
    X(text, backup_dir_path, "")                  \
    X(text, pairing_text, "")                     \
    X(text, pairing_status_text, "")              \
    X(text, pairing_detail_text, "")              \
    X(bool, has_paired_phones, false)             \
    X(text, webcam_state_text, "")                \
    X(text, mic_state_text, "")                   \
    X(bool, brightness_available, false)          \
    X(text, version_text, "")                     \
    X(bool, phone_app_update_ready, false)        \
    X(text, phone_app_update_text, "")            \
    X(text, pairing_code_text, "")                \
    X(double, pairing_time_left, 1)               \
    X(text, mirror_hint, "")                      \
    X(text, mode_text, "")
