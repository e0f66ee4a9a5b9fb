// The desktop services the features act through; tests swap in fakes.
#pragma once

#include "audio/audiodrv.hpp"
#include "base/answer.hpp"
#include "desktop/clipboard.hpp"
#include "desktop/clipimg.hpp"
#include "desktop/keys.hpp"
#include "desktop/notify.hpp"
#include "desktop/perf.hpp"
#include "link/netpath.hpp"
#include "platform/input.hpp"
#include "platform/process.hpp"
#include "platform/session.hpp"
#include "platform/shell.hpp"
#include "ui/ui.hpp"
#include "update/appupdate.hpp"
#include "update/download.hpp"

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace torvi::features {

// The platform's folder and file showing, and a file or address opened:
// when the desktop has no program for it, the reply and the activity feed
// say why, in the window's language; a success is replied with no text.
void open_folder_or_report(const std::filesystem::path& dir, answer::Reply reply);
void show_in_folder_or_report(const std::filesystem::path& file, answer::Reply reply);
void open_or_report(const std::string& target, answer::Reply reply);
// A document of the program: a file goes to the default program only when
// that one shows it in a window; either way the reply says what came of it.
void open_text_or_report(const std::string& target, answer::Reply reply);

struct DesktopServices {
    // Driven from a thread of its own: the X server may be slow to answer.
    std::shared_ptr<platform::InputDevice> keys = torvi::keys::queued_input(platform::default_input_device());
    std::shared_ptr<clipboard::Clipboard> clipboard = clipboard::default_clipboard();
    std::shared_ptr<perf::Sampler> perf = perf::default_sampler();
    std::function<bool()> desktop_locked = platform::session_locked_cached;

    // What the window's commands start: programs, dialogs and elevated
    // steps, none of them waited for on the caller's thread.
    std::function<void(const std::filesystem::path&, answer::Reply)> open_folder = open_folder_or_report;
    std::function<void(const std::filesystem::path&, answer::Reply)> show_in_folder = show_in_folder_or_report;
    std::function<std::expected<void, std::string>()> open_sound_settings = platform::open_sound_settings;
    // The program's documents: the folders they are looked for in, and what
    // opens the file found or the address that stands in for it.
    std::vector<std::filesystem::path> document_folders = appupdate::document_folders();
    std::function<void(const std::string&, answer::Reply)> open_document = open_text_or_report;
    std::function<void(bool)> switch_audio_driver = audiodrv::spawn_switch_thread;
    std::function<void()> run_update = [] {
        appupdate::DownloadServices sv;
        // A started setup replaces this program: it quits as from the tray.
        sv.quit = [] { ui::post_to_gui([] { ui::quit_event_loop(0); }); };
        appupdate::run_update(sv);
    };
    std::function<void()> allow_firewall = netpath::start_firewall_thread;
    std::function<void()> use_pc_internet = netpath::start_metric_thread;
    // The desktop's notification service, for what the short form below
    // cannot say (icons, buttons, replies, the call's toast).
    notify::Toasts* toasts = &notify::toasts();
    // Title, text and an optional last line.
    std::function<void(const std::string&, const std::string&, const std::string&)> toast =
        [](const std::string& title, const std::string& text, const std::string& last) {
            notify::build_toast(title, text, last);
        };
    // What the notification service offers for replying (notify::ReplyOffer).
    std::function<notify::ReplyOffer()> reply_offer = [] { return notify::reply_offer(); };
    // Reads the clipboard's image (as PNG) off the calling thread: the GUI
    // thread hands it over and it may take long to convert; `done` gets it
    // on the reading thread.
    std::function<void(std::function<void(std::optional<protocol::Bytes>)>)> clipboard_image =
        clipimg::read_clipboard_image_async;
};

}  // namespace torvi::features
