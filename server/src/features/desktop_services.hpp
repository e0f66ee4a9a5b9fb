// The desktop services the features act through; tests swap in fakes.
#pragma once

#include "base/answer.hpp"
#include "desktop/clipboard.hpp"
#include "desktop/notify.hpp"
#include "platform/session.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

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

// What several features act through; what one feature alone uses is that
// feature's own.
struct DesktopServices {
    std::shared_ptr<clipboard::Clipboard> clipboard = clipboard::default_clipboard();
    std::function<bool()> desktop_locked = platform::session_locked_cached;

    // Programs and dialogs the window's commands start, none of them waited
    // for on the caller's thread.
    std::function<void(const std::filesystem::path&, answer::Reply)> open_folder = open_folder_or_report;
    std::function<void(const std::filesystem::path&, answer::Reply)> show_in_folder = show_in_folder_or_report;
    // The desktop's notification service, for what the short form below
    // cannot say (icons, buttons, replies, the call's toast).
    notify::Toasts* toasts = &notify::toasts();
    // Title, text and an optional last line.
    std::function<void(const std::string&, const std::string&, const std::string&)> toast =
        [](const std::string& title, const std::string& text, const std::string& last) {
            notify::build_toast(title, text, last);
        };
};

}  // namespace torvi::features
