// The PC clipboard: watched for texts and images to send to the phone, read
// and written for the core and the link features, with echo guards so that
// what the program wrote itself is not sent back.
#pragma once

#include "base/chan.hpp"
#include "desktop/clipimg.hpp"
#include "link/protocol.hpp"
#include "platform/clipboard.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace torvi::clipboard {

inline constexpr std::size_t text_capacity = 8;
inline constexpr std::size_t image_capacity = 2;
inline constexpr std::size_t max_text = 262'144;

// Written by the core on every turn: images are read and sent at all.
inline std::atomic<bool> send_images{false};
// FNV-1a 64 of the program's own last writes and of the last image seen.
inline std::atomic<std::uint64_t> last_written_text_hash{0};
inline std::atomic<std::uint64_t> last_written_image_hash{0};
inline std::atomic<std::uint64_t> last_seen_image_hash{0};

std::uint64_t fnv1a64(std::string_view bytes);

// The PC clipboard's text.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Sensitive texts are kept out of the clipboard history.
    virtual bool set_text(std::string_view text, bool sensitive) = 0;
    virtual std::optional<std::string> get_text() = 0;
    // The same for a thread that never waits: `done` gets the answer later,
    // on another thread (here at once, for backends that never wait).
    virtual void set_text_async(std::string text, bool sensitive, std::function<void(bool)> done) {
        done(set_text(text, sensitive));
    }
    virtual void get_text_async(std::function<void(std::optional<std::string>)> done) { done(get_text()); }
    virtual bool clear() { return false; }
};

// The desktop's clipboard; headless every call fails.
std::shared_ptr<Clipboard> default_clipboard();
// Over one backend; writes record their hash before the data is placed.
std::shared_ptr<Clipboard> make_clipboard(std::shared_ptr<platform::Clipboard> backend);

// The text when it is 1 to 262,144 bytes long.
std::optional<std::string> clipboard_text_if_any(Clipboard& clip);

struct Senders {
    chan::Sender<std::string> texts;
    chan::Sender<protocol::Bytes> images;
};

// What the watcher does with one change of the contents.
void on_change(platform::Clipboard& clip, const Senders& to);

inline constexpr std::string_view clipboard_thread_name = "torvi-clipboard";

// What the watcher's thread hands on: the texts, and the images it wrote
// itself (clipimg::save_image).
struct Outputs {
    chan::Sender<std::string> texts;
    chan::Sender<clipimg::SavedImage> images;
};

// Starts clipboard_thread_name watching the desktop's clipboard. The first
// call's senders are kept for the run; later calls start nothing.
bool spawn_clipboard_thread(Outputs to);
// The same over another backend (tests).
bool spawn_clipboard_thread(std::shared_ptr<platform::Clipboard> backend, Outputs to);

}  // namespace torvi::clipboard
