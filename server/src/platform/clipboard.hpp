// The desktop clipboard. The backend lives on the GUI thread; every call may
// come from any thread and waits at most `clipboard_wait` for the GUI thread,
// so a busy or absent GUI gives "nothing" or false, never a hang. The
// `_async` calls wait for nothing: they go to the GUI thread as messages.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torvi::platform {

struct ClipboardLimits {
    std::size_t png_bytes = 41'943'040;         // PNG read or returned
    std::size_t other_image_bytes = 314'572'800;  // any other image format read
    std::uint64_t pixels = 64'000'000;            // width × height decoded
};

class Clipboard {
public:
    virtual ~Clipboard() = default;
    // The text, possibly empty; none without a clipboard or without text.
    virtual std::optional<std::string> text() = 0;
    // Replaces the contents. A secret is marked so that clipboard managers
    // keep it out of their history.
    virtual bool set_text(std::string_view text, bool secret) = 0;
    // The same without waiting: `done` gets the answer later, on another
    // thread (here at once; a backend on another thread overrides them).
    virtual void text_async(std::function<void(std::optional<std::string>)> done) { done(text()); }
    virtual void set_text_async(std::string text, bool secret, std::function<void(bool)> done) {
        done(set_text(text, secret));
    }
    virtual bool clear() = 0;
    // Whoever wrote the contents marked them as a secret.
    virtual bool is_secret() = 0;
    // The image as PNG bytes, converted when it is held in another format;
    // none when there is none or it breaks a limit. Sizes are checked before
    // anything is decoded.
    virtual std::optional<std::vector<unsigned char>> image_png(const ClipboardLimits& limits) = 0;
    // Replaces the contents with a PNG picture, offered as "image/png".
    virtual bool set_image_png(std::span<const unsigned char> /*png*/) { return false; }
    // `changed` runs after every change of the contents, on the GUI thread;
    // it must not block. False when changes cannot be watched.
    virtual bool watch(std::function<void()> changed) = 0;
};

// Long: a loaded desktop's GUI thread may answer seconds late, and a copy
// given up on is lost. Only workers wait; the core uses the `_async` calls.
inline constexpr std::chrono::milliseconds clipboard_wait{30'000};

// The session's clipboard. Headless (no GUI, or Qt's offscreen platform)
// there is none: every call fails.
std::shared_ptr<Clipboard> system_clipboard();

}  // namespace torvi::platform
