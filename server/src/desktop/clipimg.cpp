#include "desktop/clipimg.hpp"

#include "base/worker.hpp"
#include "platform/process.hpp"

#include <system_error>
#include <thread>

namespace torvi::clipimg {

std::optional<protocol::Bytes> read_clipboard_image(platform::Clipboard& clip) {
    return clip.image_png(platform::ClipboardLimits{});
}

std::optional<protocol::Bytes> read_clipboard_image() { return read_clipboard_image(*platform::system_clipboard()); }

void read_clipboard_image_async(std::function<void(std::optional<protocol::Bytes>)> done) {
    try {
        std::thread(worker::guarded_once("torvi-clip-image", [done]() {
            platform::set_thread_name("torvi-clip-image");
            done(read_clipboard_image());
        })).detach();
    } catch (const std::system_error&) {
        done(std::nullopt);
    }
}

}  // namespace torvi::clipimg
