// The PC clipboard watched for texts and images to send to the phone.
#pragma once

#include "base/chan.hpp"
#include "link/protocol.hpp"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace torvi::clipboard {

inline constexpr std::size_t text_capacity = 8;
inline constexpr std::size_t image_capacity = 2;

// Written by the core: texts copied on the PC go to the phone by themselves.
inline std::atomic<bool> auto_send{false};

// The PC clipboard's text.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Sensitive texts are kept out of the clipboard history and cloud sync.
    virtual bool set_text(std::string_view text, bool sensitive) = 0;
    virtual std::optional<std::string> get_text() = 0;
};

// Until a desktop clipboard backend lands: every call reports failure, so
// nothing claims a text reached the clipboard.
std::shared_ptr<Clipboard> default_clipboard();

bool spawn_clipboard_thread(chan::Sender<std::string> texts, chan::Sender<protocol::Bytes> images);

}  // namespace torvi::clipboard
