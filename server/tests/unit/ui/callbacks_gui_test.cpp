// Every window callback and the command it sends, with the clamping and
// trimming of its arguments; the callbacks that act on the GUI thread.
#include "base/i18n.hpp"
#include "base/owner.hpp"
#include "ui/callbacks.hpp"
#include "ui/root.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

using namespace torvi;
using namespace torvi::ui;

namespace {

struct Fixture {
    Fixture() {
        auto [tx, rx] = chan::unbounded<UiCommand>();
        receiver.emplace(std::move(rx));
        connect_callbacks(root, CallbackContext{
                                    .commands = std::move(tx),
                                    .phone_browser = [this] { return browser; },
                                    .open_url = [this](const std::string& a) { opened.push_back(a); },
                                    .set_autostart = [this](bool on) { autostart.push_back(on); },
                                    .change_language = [this](const std::string& c) { languages.push_back(c); },
                                    .quit = [this] { ++quits; },
                                });
    }

    std::vector<UiCommand> sent() {
        std::vector<UiCommand> out;
        while (auto c = receiver->try_recv()) out.push_back(std::move(*c));
        return out;
    }

    WindowRoot root;
    std::optional<chan::Receiver<UiCommand>> receiver;
    PhoneBrowserView browser;
    std::vector<std::string> opened;
    std::vector<bool> autostart;
    std::vector<std::string> languages;
    int quits = 0;
};

struct Case {
    const char* what;
    std::function<void(WindowRoot&)> raise;
    std::optional<UiCommand> expected;  // none: nothing is sent
};

TEST(Callbacks, EachSendsItsCommand) {
    const Case cases[] = {
        {"toggle_server", [](WindowRoot& r) { emit r.toggle_server(); }, cmd::ToggleServer{}},
        {"set_virtual_webcam", [](WindowRoot& r) { emit r.set_virtual_webcam(true); }, cmd::SetVirtualWebcam{true}},
        {"register_webcam32", [](WindowRoot& r) { emit r.register_webcam32(); }, cmd::RegisterWebcam32{}},
        {"save_diagnostics", [](WindowRoot& r) { emit r.save_diagnostics(); }, cmd::SaveDiagnostics{}},
        {"install_virtual_mic", [](WindowRoot& r) { emit r.install_virtual_mic(); }, cmd::InstallVirtualMic{}},
        {"allow_firewall", [](WindowRoot& r) { emit r.allow_firewall(); }, cmd::AllowFirewall{}},
        {"switch_audio_driver_on", [](WindowRoot& r) { emit r.switch_audio_driver_on(); }, cmd::SwitchAudioDriver{true}},
        {"switch_audio_driver_off", [](WindowRoot& r) { emit r.switch_audio_driver_off(); },
         cmd::SwitchAudioDriver{false}},
        {"use_pc_internet", [](WindowRoot& r) { emit r.use_pc_internet(); }, cmd::UsePcInternet{}},
        {"run_update", [](WindowRoot& r) { emit r.run_update(); }, cmd::RunUpdate{}},
        {"open_document 1", [](WindowRoot& r) { emit r.open_document(1); }, cmd::OpenDocument{1}},
        {"open_document 7", [](WindowRoot& r) { emit r.open_document(7); }, cmd::OpenDocument{2}},
        {"open_document -1", [](WindowRoot& r) { emit r.open_document(-1); }, cmd::OpenDocument{0}},
        {"pick_files_to_send", [](WindowRoot& r) { emit r.pick_files_to_send(); }, cmd::PickFilesToSend{}},
        {"open_received_folder", [](WindowRoot& r) { emit r.open_received_folder(); }, cmd::OpenReceivedFolder{}},
        {"open_backup_folder", [](WindowRoot& r) { emit r.open_backup_folder(); }, cmd::OpenBackupFolder{}},
        {"pick_receive_folder", [](WindowRoot& r) { emit r.pick_receive_folder(); }, cmd::PickReceiveFolder{}},
        {"reset_receive_folder", [](WindowRoot& r) { emit r.reset_receive_folder(); }, cmd::ResetReceiveFolder{}},
        {"show_history_item 4", [](WindowRoot& r) { emit r.show_history_item(4, 17); },
         cmd::ShowHistoryItem{4, 17}},
        {"show_history_item -2", [](WindowRoot& r) { emit r.show_history_item(-2, -5); },
         cmd::ShowHistoryItem{0, 0}},
        {"cancel_transfer", [](WindowRoot& r) { emit r.cancel_transfer(); }, cmd::CancelTransfer{}},
        {"reload_phone_folder", [](WindowRoot& r) { emit r.reload_phone_folder(); }, cmd::ReloadPhoneFolder{}},
        {"phone_folder_up", [](WindowRoot& r) { emit r.phone_folder_up(); }, cmd::PhoneFolderUp{}},
        {"open_phone_entry 3", [](WindowRoot& r) { emit r.open_phone_entry(3, "DCIM", 7); },
         cmd::OpenPhoneEntry{3, "DCIM", 7}},
        {"open_phone_entry -9", [](WindowRoot& r) { emit r.open_phone_entry(-9, "Música", -2); },
         cmd::OpenPhoneEntry{0, "Música", 0}},
        {"fetch_phone_file", [](WindowRoot& r) { emit r.fetch_phone_file(2, true, "a.jpg", 5000000000); },
         cmd::FetchPhoneFile{2, true, "a.jpg", 5000000000}},
        {"fetch_phone_file -1", [](WindowRoot& r) { emit r.fetch_phone_file(-1, false, "b", 1); },
         cmd::FetchPhoneFile{0, false, "b", 1}},
        {"forget_pairings", [](WindowRoot& r) { emit r.forget_pairings(); }, cmd::ForgetPairings{}},
        {"find_phone", [](WindowRoot& r) { emit r.find_phone(false); }, cmd::FindPhone{false}},
        {"send_test_notification", [](WindowRoot& r) { emit r.send_test_notification(); },
         cmd::SendTestNotification{}},
        {"set_remote_input", [](WindowRoot& r) { emit r.set_remote_input(false); }, cmd::SetRemoteInput{false}},
        {"set_require_pairing", [](WindowRoot& r) { emit r.set_require_pairing(true); }, cmd::SetRequirePairing{true}},
        {"set_clip_auto", [](WindowRoot& r) { emit r.set_clip_auto(true); }, cmd::SetClipAuto{true}},
        {"set_deck", [](WindowRoot& r) { emit r.set_deck(false); }, cmd::SetDeck{false}},
        {"set_notif_show", [](WindowRoot& r) { emit r.set_notif_show(true); }, cmd::SetNotifShow{true}},
        {"set_notif_sound", [](WindowRoot& r) { emit r.set_notif_sound(false); }, cmd::SetNotifSound{false}},
        {"set_notif_calls", [](WindowRoot& r) { emit r.set_notif_calls(true); }, cmd::SetNotifCalls{true}},
        {"set_call_duck", [](WindowRoot& r) { emit r.set_call_duck(false); }, cmd::SetCallDuck{false}},
        {"set_call_pause", [](WindowRoot& r) { emit r.set_call_pause(true); }, cmd::SetCallPause{true}},
        {"set_show_on_connect", [](WindowRoot& r) { emit r.set_show_on_connect(true); }, cmd::SetShowOnConnect{true}},
        {"set_modes_auto", [](WindowRoot& r) { emit r.set_modes_auto(false); }, cmd::SetModesAuto{false}},
        {"set_mirror_topmost", [](WindowRoot& r) { emit r.set_mirror_topmost(true); }, cmd::SetMirrorTopmost{true}},
        {"set_mirror_control", [](WindowRoot& r) { emit r.set_mirror_control(false); }, cmd::SetMirrorControl{false}},
        {"set_phone_audio", [](WindowRoot& r) { emit r.set_phone_audio(true); }, cmd::SetPhoneAudio{true}},
        {"set_laser", [](WindowRoot& r) { emit r.set_laser(false); }, cmd::SetLaser{false}},
        {"set_recording screen", [](WindowRoot& r) { emit r.set_recording(true); }, cmd::SetRecording{true}},
        {"set_recording webcam", [](WindowRoot& r) { emit r.set_recording(false); }, cmd::SetRecording{false}},
        {"turn_off_monitor", [](WindowRoot& r) { emit r.turn_off_monitor(); }, cmd::TurnOffMonitor{}},
        {"brightness 40", [](WindowRoot& r) { emit r.set_monitor_brightness(40); }, cmd::SetMonitorBrightness{40}},
        {"brightness 150", [](WindowRoot& r) { emit r.set_monitor_brightness(150); }, cmd::SetMonitorBrightness{100}},
        {"brightness -5", [](WindowRoot& r) { emit r.set_monitor_brightness(-5); }, cmd::SetMonitorBrightness{0}},
        {"open_phone_screen", [](WindowRoot& r) { emit r.open_phone_screen(); }, cmd::OpenPhoneScreen{}},
        {"close_phone_screen", [](WindowRoot& r) { emit r.close_phone_screen(); }, cmd::ClosePhoneScreen{}},
        {"open_sound_settings", [](WindowRoot& r) { emit r.open_sound_settings(); }, cmd::OpenSoundSettings{}},
        {"send_clipboard", [](WindowRoot& r) { emit r.send_clipboard(); }, cmd::SendClipboard{}},
        {"set_pc_sound", [](WindowRoot& r) { emit r.set_pc_sound(true); }, cmd::SetPcSound{true}},
        {"reply", [](WindowRoot& r) { emit r.reply_to_notification(7, QStringLiteral("  ok, já vou\n")); },
         cmd::ReplyToNotification{"ok, já vou", 7}},
        {"reply to id -3", [](WindowRoot& r) { emit r.reply_to_notification(-3, QStringLiteral("sim")); },
         cmd::ReplyToNotification{"sim", 0}},
        {"blank reply", [](WindowRoot& r) { emit r.reply_to_notification(7, QStringLiteral(" \n\t\u00A0\u2003 ")); },
         std::nullopt},
        {"dismiss", [](WindowRoot& r) { emit r.dismiss_notification(12); }, cmd::DismissNotification{12}},
        {"dismiss -1", [](WindowRoot& r) { emit r.dismiss_notification(-1); }, cmd::DismissNotification{0}},
        {"dismiss above 2^32", [](WindowRoot& r) { emit r.dismiss_notification(0x1'0000'0005); },
         cmd::DismissNotification{0x1'0000'0005}},
        {"button", [](WindowRoot& r) { emit r.press_notification_button(5, 1); }, cmd::PressNotificationButton{5, 1}},
        {"button 300, id -3", [](WindowRoot& r) { emit r.press_notification_button(-3, 300); },
         cmd::PressNotificationButton{0, 255}},
        {"button -1", [](WindowRoot& r) { emit r.press_notification_button(1, -1); }, cmd::PressNotificationButton{1, 0}},
        // Acting on the GUI thread only.
        {"open_link", [](WindowRoot& r) { emit r.open_link(QStringLiteral("https://x.example/")); }, std::nullopt},
        {"autostart_toggled", [](WindowRoot& r) { emit r.autostart_toggled(true); }, std::nullopt},
        {"language_changed", [](WindowRoot& r) { emit r.language_changed(QStringLiteral("fr")); }, std::nullopt},
        {"quit", [](WindowRoot& r) { emit r.quit(); }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        c.raise(f.root);
        const auto sent = f.sent();
        if (!c.expected) {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].index(), c.expected->index());
        EXPECT_TRUE(sent[0] == *c.expected);
    }
}

TEST(Callbacks, GuiThreadCallbacksReachTheirHandlers) {
    Fixture f;
    emit f.root.autostart_toggled(true);
    emit f.root.autostart_toggled(false);
    emit f.root.language_changed(QStringLiteral("es"));
    emit f.root.quit();
    EXPECT_EQ(f.autostart, (std::vector<bool>{true, false}));
    EXPECT_EQ(f.languages, (std::vector<std::string>{"es"}));
    EXPECT_EQ(f.quits, 1);
}

TEST(Callbacks, PairingAnswerCarriesTheCodeOnScreen) {
    Fixture f;
    f.root.write_pairing_code_text(QStringLiteral("012 345"));
    emit f.root.answer_pairing(true);
    f.root.write_pairing_code_text(QStringLiteral("987 654"));
    emit f.root.answer_pairing(false);
    f.root.write_pairing_code_text(QString());
    emit f.root.answer_pairing(true);  // no dialog, no code: nothing to answer
    const auto sent = f.sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(sent[0] == UiCommand(cmd::AnswerPairing{true, 12345}));
    EXPECT_TRUE(sent[1] == UiCommand(cmd::AnswerPairing{false, 987654}));

    EXPECT_EQ(pairing_code_of("000 007"), 7u);
    EXPECT_EQ(pairing_code_of("12a 456"), std::nullopt);
    EXPECT_EQ(pairing_code_of(""), std::nullopt);
}

TEST(Callbacks, PhoneTabBrowsesUnlessAListingIsShown) {
    struct BrowserCase {
        PhoneBrowserView view;
        UiCommand expected;
    };
    const BrowserCase cases[] = {
        {{false, false, "", 0, {}}, cmd::BrowsePhoneFolder{""}},
        {{false, false, "DCIM/Camera", 0, {}}, cmd::BrowsePhoneFolder{"DCIM/Camera"}},
        {{true, false, "DCIM", 0, {}}, cmd::ReloadPhoneFolder{}},
        {{true, true, "DCIM", 0, {}}, cmd::BrowsePhoneFolder{"DCIM"}},  // after the time-out text
    };
    for (const auto& c : cases) {
        Fixture f;
        f.browser = c.view;
        emit f.root.open_phone_browser();
        const auto sent = f.sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_TRUE(sent[0] == c.expected) << c.view.path;
    }
}

TEST(Callbacks, LinksOpenOnlyWebAddressesAndTheSupportMail) {
    i18n::init_language("en");
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"https://example.org/page", "https://example.org/page"},
        {"https://site.example/ajuda.html", "https://site.example/en/ajuda.html"},
        {"HTTPS://example.org/", std::nullopt},
        {"http://example.org/", std::nullopt},
        {"https:/", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {" https://example.org/", std::nullopt},
        {"/usr/bin/xterm", std::nullopt},
        {"mailto:someone@example.org", std::nullopt},
        {"mailto:ajuda@site.example", "mailto:ajuda@site.example"},
        {"", std::nullopt},
    };
    for (const auto& [url, expected] : cases) {
        Fixture f;
        emit f.root.open_link(QString::fromUtf8(url));
        EXPECT_EQ(f.opened, expected ? std::vector<std::string>{*expected} : std::vector<std::string>{}) << url;
    }
    EXPECT_EQ(owner::texts().support_mail, "mailto:ajuda@site.example");
    i18n::init_language("pt");
}

TEST(Callbacks, SendAfterTheCoreIsGoneIsDropped) {
    Fixture f;
    f.receiver.reset();
    emit f.root.reply_to_notification(1, QStringLiteral("oi"));
    emit f.root.toggle_server();
    SUCCEED();
}

}  // namespace
