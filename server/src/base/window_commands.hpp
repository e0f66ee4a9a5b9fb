// What the window and the tray ask of the core, each command declared once, in
// the order of the core's variant of them. From these rows come the command
// structs and their variant (ui/commands.hpp), the root's callback signals
// (ui/root.hpp) and their posting (ui/callbacks.cpp), the widget tests'
// stand-in root, and for a switch kept across restarts its settings line,
// field and setter (base/settings) and its root property, loaded at start
// (ui/ui.cpp). It sits below ui/ because the settings read the switches from
// the same rows. Plain macros: no Qt, no include.
//
//   C(Name, signal, members...)  the root's signal `signal(members...)` posts
//                                Name{members...}, each converted by its kind.
//   S(Name, key, start)          a kept switch: member `bool on`, the settings
//                                line and field <key> with setter set_<key>,
//                                the root's property <key> and its signal
//                                set_<key>(bool on). Both start at <start>.
//   H(Name, members...)          posted by hand: from the root's own callbacks
//                                (ui/root.hpp, TORVI_ROOT_CALLBACKS), the
//                                window or the tray.
//
// A member is (kind, name, start). The kinds, as the command holds them and
// as the root's signal carries them:
//   flag      bool                 bool
//   index     std::uint64_t        int, a row's index; negative is 0
//   id        std::uint64_t        qint64; negative is 0
//   small_id  std::uint64_t        int; negative is 0
//   byte_N    std::uint8_t         int, clamped into 0..N (N: 2, 100, 255)
//   code      std::uint32_t        (posted by hand only)
//   text      std::string          QString
#pragma once

#define TORVI_WINDOW_COMMANDS(C, S, H)                                                               \
    C(ToggleServer, toggle_server)                                                                   \
    C(SetVirtualWebcam, set_virtual_webcam, (flag, on, false))                                       \
    C(RegisterWebcam32, register_webcam32)                                                           \
    C(SaveDiagnostics, save_diagnostics)                                                             \
    C(InstallVirtualMic, install_virtual_mic)                                                        \
    C(AllowFirewall, allow_firewall)                                                                 \
    H(SwitchAudioDriver, (flag, apply, false))                                                       \
    C(UsePcInternet, use_pc_internet)                                                                \
    C(RunUpdate, run_update)                                                                         \
    C(OpenDocument, open_document, (byte_2, which, 0) /* 0 web site, 1 notices, 2 log file */)       \
    C(PickFilesToSend, pick_files_to_send)                                                           \
    C(OpenReceivedFolder, open_received_folder)                                                      \
    H(OpenCopiedLinkOnPhone)                                                                         \
    C(OpenBackupFolder, open_backup_folder)                                                          \
    C(PickReceiveFolder, pick_receive_folder)                                                        \
    C(ResetReceiveFolder, reset_receive_folder)                                                      \
    /* record_id: what the row showed; a newer record may have moved it */                           \
    C(ShowHistoryItem, show_history_item, (index, index, 0), (id, record_id, 0))                     \
    C(CancelTransfer, cancel_transfer)                                                               \
    /* code: the code the dialog showed */                                                           \
    H(AnswerPairing, (flag, accept, false), (code, code, 0))                                         \
    C(ForgetPairings, forget_pairings)                                                               \
    C(FindPhone, find_phone, (flag, ring, true))                                                     \
    S(SetRequirePairing, require_pairing, true)                                                      \
    S(SetClipAuto, clip_auto, true)                                                                  \
    S(SetRemoteInput, remote_input, true)                                                            \
    S(SetDeck, deck, true)                                                                           \
    S(SetNotifShow, notif_show, true)                                                                \
    S(SetNotifSound, notif_sound, true)                                                              \
    S(SetNotifCalls, notif_calls, true)                                                              \
    S(SetShowOnConnect, show_on_connect, false)                                                      \
    S(SetMirrorTopmost, mirror_topmost, false)                                                       \
    C(OpenPhoneScreen, open_phone_screen)                                                            \
    C(ClosePhoneScreen, close_phone_screen)                                                          \
    C(SetMonitorBrightness, set_monitor_brightness, (byte_100, percent, 0))                          \
    C(TurnOffMonitor, turn_off_monitor)                                                              \
    C(OpenSoundSettings, open_sound_settings)                                                        \
    C(SendClipboard, send_clipboard)                                                                 \
    S(SetModesAuto, modes_auto, true)                                                                \
    S(SetCallDuck, call_duck, true)                                                                  \
    H(ReplyToNotification, (text, text, ""), (id, id, 0))                                            \
    C(DismissNotification, dismiss_notification, (id, id, 0))                                       \
    C(PressNotificationButton, press_notification_button, (id, id, 0), (byte_255, button, 0))        \
    S(SetCallPause, call_pause, false)                                                               \
    C(SendTestNotification, send_test_notification)                                                  \
    H(BrowsePhoneFolder, (text, path, ""))                                                           \
    /* name and revision: the entry the row showed, of the listing it came from */                   \
    C(OpenPhoneEntry, open_phone_entry, (index, index, 0), (text, name, ""), (id, revision, 0))      \
    C(PhoneFolderUp, phone_folder_up)                                                                \
    C(ReloadPhoneFolder, reload_phone_folder)                                                        \
    C(FetchPhoneFile, fetch_phone_file, (index, index, 0), (flag, open, false), (text, name, ""),    \
      (id, revision, 0))                                                                             \
    S(SetMirrorControl, mirror_control, true)                                                        \
    S(SetPhoneAudio, phone_audio, true)                                                              \
    C(SetRecording, set_recording, (flag, on, false))                                                \
    S(SetLaser, laser, true)                                                                         \
    C(SetPcSound, set_pc_sound, (flag, on, false))                                                   \
    /* The window came back on screen: its next snapshot is wanted now. */                           \
    H(WindowShown)                                                                                   \
    /* The window's notice banner was closed. */                                                     \
    C(ReadNotice, read_notice, (small_id, id, 0))

// Reading the rows: TORVI_MEMBER_LIST(F, head, members...) is
// `F member, F member...` with `head` dropped, and TORVI_MEMBER_EACH the same
// without commas; TORVI_HEAD gives `head`. The head is there so that a row
// without members is told from one with a member without __VA_OPT__, which
// moc does not read. At most four members.
#define TORVI_CAT(a, b) TORVI_CAT_(a, b)
#define TORVI_CAT_(a, b) a##b
#define TORVI_MEMBER_COUNT(...) TORVI_MEMBER_PICK(__VA_ARGS__, 4, 3, 2, 1, 0, ~)
#define TORVI_MEMBER_PICK(h, a, b, c, d, n, ...) n
#define TORVI_HEAD(...) TORVI_HEAD_(__VA_ARGS__, ~)
#define TORVI_HEAD_(h, ...) h
#define TORVI_MEMBER_LIST(F, ...) TORVI_CAT(TORVI_MEMBER_LIST_, TORVI_MEMBER_COUNT(__VA_ARGS__))(F, __VA_ARGS__)
#define TORVI_MEMBER_LIST_0(F, h)
#define TORVI_MEMBER_LIST_1(F, h, a) F a
#define TORVI_MEMBER_LIST_2(F, h, a, b) F a, F b
#define TORVI_MEMBER_LIST_3(F, h, a, b, c) F a, F b, F c
#define TORVI_MEMBER_LIST_4(F, h, a, b, c, d) F a, F b, F c, F d
#define TORVI_MEMBER_EACH(F, ...) TORVI_CAT(TORVI_MEMBER_EACH_, TORVI_MEMBER_COUNT(__VA_ARGS__))(F, __VA_ARGS__)
#define TORVI_MEMBER_EACH_0(F, h)
#define TORVI_MEMBER_EACH_1(F, h, a) F a
#define TORVI_MEMBER_EACH_2(F, h, a, b) F a F b
#define TORVI_MEMBER_EACH_3(F, h, a, b, c) F a F b F c
#define TORVI_MEMBER_EACH_4(F, h, a, b, c, d) F a F b F c F d

// The rows of the kept switches alone, as S(Name, key, start).
#define TORVI_NO_COMMAND(...)
#define TORVI_WINDOW_SWITCHES(S) TORVI_WINDOW_COMMANDS(TORVI_NO_COMMAND, S, TORVI_NO_COMMAND)
